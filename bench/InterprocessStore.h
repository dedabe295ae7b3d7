// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SourceState.h"

#include <boost/interprocess/allocators/private_node_allocator.hpp>
#include <boost/interprocess/managed_mapped_file.hpp>
#include <boost/unordered_map.hpp>

#include <filesystem>

#include <pthread.h>

namespace Bench {

/// Sources in a hash map in a Boost.Interprocess file, as its users would set it up: the table's
/// hash, each key once, a pool of nodes that only the map's own lock guards, and a process-shared
/// reader-writer lock, taken once for a whole walk. The lock prefers the writer: by default, four
/// busy readers would keep it out for seconds, and a daemon's changes cannot wait that long.
class InterprocessStore {
public:
  /// Makes an empty map in the directory, with room for so many records.
  InterprocessStore(std::filesystem::path const& directory, std::size_t records);
  /// Opens the map that another process has made there.
  struct Existing {};
  InterprocessStore(std::filesystem::path const& directory, Existing);

  void write(Source const& record) {
    Lock const lock(mutex_, pthread_rwlock_wrlock);
    map_.insert_or_assign(record.key(), SourceState(record));
  }

  bool remove(SourceKey const& key) {
    Lock const lock(mutex_, pthread_rwlock_wrlock);
    return map_.erase(key) != 0;
  }

  Source find(SourceKey const& key) const {
    Lock const lock(mutex_, pthread_rwlock_rdlock);
    auto const entry = map_.find(key);
    return entry == map_.end() ? Source() : entry->second.record(key);
  }

  void scan(auto const& visit) const {
    Lock const lock(mutex_, pthread_rwlock_rdlock);
    for (auto const& [key, state] : map_)
      visit(state.record(key));
  }

private:
  using File = boost::interprocess::managed_mapped_file;

  /// A private pool. The map asserts that a copy of its allocator, which it makes to allocate a new
  /// bucket array, equals the original, and a private pool is equal to no other. But arrays come
  /// from the file's segment whichever copy asks, and the nodes only ever from the map's own
  /// allocator, so the copies may count as equal.
  template <class T>
  struct PoolAllocator : boost::interprocess::private_node_allocator<T, File::segment_manager> {
    using Pool = boost::interprocess::private_node_allocator<T, File::segment_manager>;
    template <class U>
    struct rebind {
      using other = PoolAllocator<U>;
    };

    explicit PoolAllocator(File::segment_manager* segment) : Pool(segment) {}
    template <class U>
    PoolAllocator(PoolAllocator<U> const& other) : Pool(other.get_segment_manager()) {}

    template <class U>
    bool operator==(PoolAllocator<U> const& other) const {
      return this->get_segment_manager() == other.get_segment_manager();
    }
  };

  using Allocator = PoolAllocator<std::pair<SourceKey const, SourceState>>;
  using Map = boost::unordered_map<SourceKey, SourceState, SourceHash, std::equal_to<>, Allocator>;

  class Lock {
  public:
    Lock(pthread_rwlock_t& mutex, int (*take)(pthread_rwlock_t*)) : mutex_(mutex) { take(&mutex_); }
    Lock(Lock const&) = delete;
    Lock& operator=(Lock const&) = delete;
    ~Lock() { pthread_rwlock_unlock(&mutex_); }

  private:
    pthread_rwlock_t& mutex_;
  };

  File file_;
  pthread_rwlock_t& mutex_;
  Map& map_;
};

} // namespace Bench
