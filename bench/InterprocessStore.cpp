#include "InterprocessStore.h"

#include "Measure.h"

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

} // namespace

InterprocessStore::InterprocessStore(std::filesystem::path const& directory)
    : file_(boost::interprocess::create_only, (directory / "map").c_str(), fileSize),
      mutex_(sharedLock(*file_.construct<pthread_rwlock_t>("mutex")())),
      map_(*file_.construct<Map>("map")(Allocator(file_.get_segment_manager()))) {}

InterprocessStore::InterprocessStore(std::filesystem::path const& directory, Existing)
    : file_(boost::interprocess::open_only, (directory / "map").c_str()),
      mutex_(*file_.find<pthread_rwlock_t>("mutex").first),
      map_(*file_.find<Map>("map").first) {}

} // namespace Bench
