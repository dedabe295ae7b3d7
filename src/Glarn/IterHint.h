// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Format.h>

#include <cstdint>
#include <string>

namespace Glarn {

using Orvo::operator<<;

/// Where an iteration found its last record, so that the next step need not search for it. A stale
/// hint costs that search and nothing else.
struct IterHint {
  static constexpr std::uint32_t none = 0xFFFFFFFF;

  std::uint32_t version = 0; ///< The slot's state word when the record was read.
  std::uint32_t slot = none;
  std::uint32_t bucket = none;

  bool operator==(IterHint const&) const = default;

  std::string stringValue() const {
    return fmt::format("IterHint{{ version {}, slot {}, bucket {} }}", version, slot, bucket);
  }
};

} // namespace Glarn
