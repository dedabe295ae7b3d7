// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Orvo/Format.h>
#include <Orvo/Util.h>
#include <Zet/String.h>

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <endian.h>

namespace Bexa {

/// An IPv6 address: 16 bytes in network order, ordered as one 128-bit number.
class Ip6Addr {
public:
  using Bytes = std::array<std::uint8_t, 16>;
  using TextBuffer = std::array<char, 40>;

  /// The unspecified address, "::".
  constexpr Ip6Addr() = default;
  constexpr explicit Ip6Addr(Bytes const& bytes) : bytes_(bytes) {}
  /// Accepts every form of RFC 4291; raises Zet::RangeException for anything else.
  explicit Ip6Addr(std::string_view text);

  Bytes const& bytes() const { return bytes_; }
  bool isZero() const { return *this == Ip6Addr(); }

  /// The canonical text of RFC 5952.
  Zet::String stringValue() const;
  /// The same text in the caller's buffer, for loops that should not allocate.
  std::string_view toChars(TextBuffer& buffer) const;

  /// The same in every process.
  std::uint32_t hash() const { return Orvo::Util::hash<sizeof bytes_>(bytes_.data()); }

  friend bool operator==(Ip6Addr const& a, Ip6Addr const& b) {
    return ((a.half(0) ^ b.half(0)) | (a.half(1) ^ b.half(1))) == 0;
  }

  friend std::strong_ordering operator<=>(Ip6Addr const& a, Ip6Addr const& b) {
    std::size_t const deciding = a.half(0) == b.half(0) ? 1 : 0;
    return be64toh(a.half(deciding)) <=> be64toh(b.half(deciding));
  }

private:
  /// Eight bytes as they lie, so that a comparison is two loads and never a call to memcmp.
  std::uint64_t half(std::size_t index) const {
    std::uint64_t word = 0;
    std::memcpy(&word, &bytes_[index * sizeof word], sizeof word);
    return word;
  }

  Bytes bytes_{};
};

static_assert(sizeof(Ip6Addr) == 16 && alignof(Ip6Addr) == 1);

inline Zet::String valueToStrep(Ip6Addr const& address) { return address.stringValue(); }
Ip6Addr sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                        Ip6Addr*);
using Orvo::operator<<;

} // namespace Bexa

template <>
struct std::hash<Bexa::Ip6Addr> {
  std::size_t operator()(Bexa::Ip6Addr const& address) const { return address.hash(); }
};
