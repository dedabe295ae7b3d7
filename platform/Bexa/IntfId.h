// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Orvo/Format.h>
#include <Orvo/Util.h>
#include <Zet/String.h>

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <string_view>

namespace Bexa {

/// An interface, as 8 bytes that encode its name: every process reads the same name from the same
/// bytes, without a registry.
///
/// A name is a kind (ethernet or eth, bond, bridge or br, vlan, loopback or lo, tunnel or tun), one
/// to three numbers and an optional subinterface, as in ethernet3/1/2.100. Identifiers order by
/// kind, then by number: ethernet2 comes before ethernet10. Bytes that come from a file or a peer
/// may encode no name; they still compare, hash and print.
class IntfId {
public:
  /// No interface: the empty name, all bytes zero.
  constexpr IntfId() = default;
  /// Raises Zet::RangeException for a name of another form or with a number that does not fit.
  explicit IntfId(std::string_view name) { handleInitialized(name); }

  static constexpr IntfId fromRaw(std::uint64_t raw) { return std::bit_cast<IntfId>(raw); }
  constexpr std::uint64_t raw() const { return std::bit_cast<std::uint64_t>(words_); }

  /// The full name, or "invalid-" and the bytes in hexadecimal.
  Zet::String stringValue() const;
  /// The name with the short form of its kind, as in eth3/1.
  Zet::String shortName() const;

  /// The same in every process.
  std::uint32_t hash() const { return Orvo::Util::hash<sizeof words_>(words_.data()); }

  friend constexpr bool operator==(IntfId a, IntfId b) { return a.raw() == b.raw(); }
  friend constexpr std::strong_ordering operator<=>(IntfId a, IntfId b) {
    return a.raw() <=> b.raw();
  }

private:
  void handleInitialized(std::string_view name);

  /// Two words rather than one, because table records are packed to four bytes.
  std::array<std::uint32_t, 2> words_{};
};

static_assert(sizeof(IntfId) == 8 && alignof(IntfId) == 4);

inline Zet::String valueToStrep(IntfId const& intfId) { return intfId.stringValue(); }
IntfId sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                       IntfId*);
using Orvo::operator<<;

} // namespace Bexa

template <>
struct std::hash<Bexa::IntfId> {
  std::size_t operator()(Bexa::IntfId intfId) const { return intfId.hash(); }
};
