// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstdint>

namespace Zet {

/// Counts the objects of one class that `allocate` has made, so that a host can find a leak.
class AllocTrackTypeInfo {
public:
  template <class T>
  static AllocTrackTypeInfo& of() {
    static constinit AllocTrackTypeInfo tracker;
    return tracker;
  }

  /// The objects of this class that are alive.
  std::int64_t live() const { return live_.load(std::memory_order_relaxed); }
  /// The objects of all classes that are alive.
  static std::int64_t totalLive() { return totalLive_.load(std::memory_order_relaxed); }

  void trackAllocation() { add(1); }
  void trackDeallocation() { add(-1); }

private:
  void add(std::int64_t change) {
    live_.fetch_add(change, std::memory_order_relaxed);
    totalLive_.fetch_add(change, std::memory_order_relaxed);
  }

  std::atomic<std::int64_t> live_ = 0;
  static inline std::atomic<std::int64_t> totalLive_ = 0;
};

} // namespace Zet
