// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace Kresk {

/// The event counters of a process, one for each name.
///
/// Any thread may take a handle. Counting is a plain add through the handle, so a counter is
/// added to and read on one thread.
class Writer {
public:
  using Counts = std::map<std::string, std::uint64_t, std::less<>>;

  /// The address of the named counter, which starts at 0 and never moves.
  std::uint64_t* counter(std::string_view name);

  /// 0 for a name that nobody has taken.
  std::uint64_t count(std::string_view name) const;
  Counts counts() const;

private:
  mutable std::mutex mutex_;
  Counts counts_;
};

/// The process's writer. It is never destroyed, so static objects can count to the very end.
Writer& writer();

} // namespace Kresk
