// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Format.h>
#include <Zet/String.h>

#include <compare>
#include <cstdint>

namespace L3 {

/// The name of a virtual routing and forwarding instance: any text of at most 100 bytes. It is not
/// checked for use in a path.
class VrfName {
public:
  static constexpr std::size_t maxLength = 100;

  VrfName() = default;
  /// Both raise Zet::RangeException for a longer name.
  VrfName(char const* name) : VrfName(Zet::String(name)) {}
  VrfName(Zet::String name);

  Zet::String const& stringValue() const { return name_; }
  std::uint32_t hash() const { return name_.hash(); }

  friend bool operator==(VrfName const&, VrfName const&) = default;
  friend std::strong_ordering operator<=>(VrfName const&, VrfName const&) = default;

private:
  Zet::String name_;
};

inline Zet::String valueToStrep(VrfName const& name) { return name.stringValue(); }
VrfName sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                        VrfName*);
using Orvo::operator<<;

} // namespace L3

template <>
struct std::hash<L3::VrfName> {
  std::size_t operator()(L3::VrfName const& name) const { return name.hash(); }
};
