// SPDX-License-Identifier: Apache-2.0
#include <Kresk/Writer.h>

namespace Kresk {

// Keeps named counters in one map, whose mutex guards lookups and copies but not the adds made
// through a handle.
std::uint64_t* Writer::counter(std::string_view name) {
  std::scoped_lock const lock(mutex_);
  return &counts_[std::string(name)];
}

std::uint64_t Writer::count(std::string_view name) const {
  std::scoped_lock const lock(mutex_);
  // Uses find, so asking for a name does not create it.
  auto const found = counts_.find(name);
  return found == counts_.end() ? 0 : found->second;
}

Writer::Counts Writer::counts() const {
  std::scoped_lock const lock(mutex_);
  return counts_;
}

Writer& writer() {
  static auto* const instance = new Writer;
  return *instance;
}

} // namespace Kresk
