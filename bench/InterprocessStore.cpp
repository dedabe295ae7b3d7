// SPDX-License-Identifier: Apache-2.0
#include "InterprocessStore.h"

#include "Measure.h"

#include <algorithm>

namespace Bench {
namespace {

pthread_rwlock_t& sharedLock(pthread_rwlock_t& mutex) {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  pthread_rwlockattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  check(pthread_rwlock_init(&mutex, &attributes) == 0, "no process-shared lock");
  pthread_rwlockattr_destroy(&attributes);
  return mutex;
}

/// A page of the file takes memory once it is written, so the file may be roomy: besides a node a
/// record, it holds the bucket arrays, and while the map grows both the old and the new.
std::size_t fileSizeFor(std::size_t records) {
  constexpr std::size_t least = std::size_t{1} << 30;
  constexpr std::size_t bytesARecord = 256;
  return std::max(least, records * bytesARecord);
}

} // namespace

InterprocessStore::InterprocessStore(std::filesystem::path const& directory, std::size_t records)
    : file_(boost::interprocess::create_only, (directory / "map").c_str(), fileSizeFor(records)),
      mutex_(sharedLock(*file_.construct<pthread_rwlock_t>("mutex")())),
      map_(*file_.construct<Map>("map")(Allocator(file_.get_segment_manager()))) {}

InterprocessStore::InterprocessStore(std::filesystem::path const& directory, Existing)
    : file_(boost::interprocess::open_only, (directory / "map").c_str()),
      mutex_(*file_.find<pthread_rwlock_t>("mutex").first),
      map_(*file_.find<Map>("map").first) {}

} // namespace Bench
