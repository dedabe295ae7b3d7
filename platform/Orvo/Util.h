// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

// Keys are short, so the vector variants would only cost compile time.
#define XXH_VECTOR 0
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Orvo {

/// Seconds on the monotonic clock, which all processes of a machine share.
double time();

/// Two hexadecimal digits a byte, in memory order, in groups of four bytes.
std::string dumpHex(void const* data, std::size_t length);

std::string typeName(std::type_info const& type);

template <class T>
std::string typeName() {
  return typeName(typeid(T));
}

namespace Util {

/// Well mixed in every bit, and the same in every process and release: table files store it.
inline std::uint32_t hash(void const* data, std::size_t length) {
  return static_cast<std::uint32_t>(XXH3_64bits(data, length));
}

/// The same for a length fixed at compile time, as a key's is. Keys are hashed on every lookup and
/// checked on every step of a walk: inlined whole, the hash of a fixed length folds down to its own
/// short path, where a call would test the length again.
template <std::size_t length>
[[gnu::flatten]] std::uint32_t hash(void const* data) {
  return hash(data, length);
}

/// Bit i becomes bit 31 - i.
constexpr std::uint32_t reverse(std::uint32_t bits) {
  bits = ((bits >> 1) & 0x55555555) | ((bits & 0x55555555) << 1);
  bits = ((bits >> 2) & 0x33333333) | ((bits & 0x33333333) << 2);
  bits = ((bits >> 4) & 0x0F0F0F0F) | ((bits & 0x0F0F0F0F) << 4);
  return __builtin_bswap32(bits);
}

} // namespace Util
} // namespace Orvo
