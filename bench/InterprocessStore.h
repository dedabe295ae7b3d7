#pragma once

#include "SourceState.h"

#include <boost/interprocess/allocators/node_allocator.hpp>
#include <boost/interprocess/managed_mapped_file.hpp>
#include <boost/interprocess/sync/interprocess_sharable_mutex.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>
#include <boost/interprocess/sync/sharable_lock.hpp>
#include <boost/unordered_map.hpp>

#include <filesystem>

namespace Bench {

/// Sources in a hash map in a Boost.Interprocess file, behind a shared mutex. It uses the table's
/// hash, pools its nodes, keeps each key once, and locks once for a whole walk.
class InterprocessStore {
public:
  explicit InterprocessStore(std::filesystem::path const& directory)
      : file_(boost::interprocess::create_only, (directory / "map").c_str(), fileSize),
        mutex_(*file_.construct<Mutex>("mutex")()),
        map_(*file_.construct<Map>("map")(Allocator(file_.get_segment_manager()))) {}

  void write(Source const& record) {
    boost::interprocess::scoped_lock const lock(mutex_);
    map_.insert_or_assign(record.key(), SourceState(record));
  }

  bool remove(SourceKey const& key) {
    boost::interprocess::scoped_lock const lock(mutex_);
    return map_.erase(key) != 0;
  }

  Source find(SourceKey const& key) const {
    boost::interprocess::sharable_lock const lock(mutex_);
    auto const entry = map_.find(key);
    return entry == map_.end() ? Source() : entry->second.record(key);
  }

  void scan(auto const& visit) const {
    boost::interprocess::sharable_lock const lock(mutex_);
    for (auto const& [key, state] : map_)
      visit(state.record(key));
  }

private:
  using File = boost::interprocess::managed_mapped_file;
  using Mutex = boost::interprocess::interprocess_sharable_mutex;
  using Allocator = boost::interprocess::node_allocator<std::pair<SourceKey const, SourceState>,
                                                        File::segment_manager>;
  using Map = boost::unordered_map<SourceKey, SourceState, SourceHash, std::equal_to<>, Allocator>;

  static constexpr std::size_t fileSize = std::size_t{1} << 30;

  File file_;
  Mutex& mutex_;
  Map& map_;
};

} // namespace Bench
