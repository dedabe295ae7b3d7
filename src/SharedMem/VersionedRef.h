// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Atomics.h>

#include <bit>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Mem {

/// A count or a link with a version beside it. The one writer stores both halves as one word, so a
/// reader that finds the version unchanged knows that the value is too.
///
/// The fields are for private copies; a shared pair is reached through the functions.
struct alignas(8) VersionedRef {
  std::uint32_t version = 0;
  std::uint32_t value = 0;

  VersionedRef loadAtomic() const {
    return std::bit_cast<VersionedRef>(
        Atomics::load64(reinterpret_cast<std::uint64_t const*>(this)));
  }

  void storeAtomic(VersionedRef pair) {
    Atomics::store64(reinterpret_cast<std::uint64_t*>(this), std::bit_cast<std::uint64_t>(pair));
  }

  /// Publishes a value under a raised version, which wraps.
  void setRefAtomic(std::uint32_t newValue, std::uint32_t increment) {
    storeAtomic({version + increment, newValue});
  }

  /// The version in hexadecimal, a colon, and the value in decimal.
  std::string stringValue() const;

  /// One comparison of the whole word: readers make several on every read.
  friend bool operator==(VersionedRef a, VersionedRef b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }
};
static_assert(sizeof(VersionedRef) == 8 && std::endian::native == std::endian::little);

using VerU32 = VersionedRef;

/// Leaves the stream in decimal.
std::ostream& operator<<(std::ostream& out, VerU32 const& pair);

} // namespace Mem
