// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/Ip6Addr.h>
#include <Orvo/Format.h>

#include <compare>
#include <cstdint>
#include <string_view>

namespace Bexa {

enum class AddressFamily : std::uint32_t { unknown = 0, ipv4 = 1, ipv6 = 2 };

/// An address of either family, for tables that serve IPv4 and IPv6 alike.
class IpGenAddr {
public:
  /// No address; its text is empty.
  constexpr IpGenAddr() = default;
  constexpr explicit IpGenAddr(Ip6Addr const& address)
      : family_(AddressFamily::ipv6), address_(address) {}
  /// Raises Zet::RangeException unless the text is empty, a dotted quad or an IPv6 address.
  explicit IpGenAddr(std::string_view text);

  AddressFamily family() const { return family_; }
  /// An IPv4 address reads as ::ffff:a.b.c.d, and no address as "::".
  Ip6Addr const& v6Addr() const { return address_; }

  Zet::String stringValue() const;
  std::uint32_t hash() const { return address_.hash(); }

  friend bool operator==(IpGenAddr const&, IpGenAddr const&) = default;
  friend std::strong_ordering operator<=>(IpGenAddr const&, IpGenAddr const&) = default;

private:
  AddressFamily family_ = AddressFamily::unknown;
  Ip6Addr address_;
};

static_assert(sizeof(IpGenAddr) == 20 && alignof(IpGenAddr) == 4);

inline Zet::String valueToStrep(IpGenAddr const& address) { return address.stringValue(); }
IpGenAddr sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                          IpGenAddr*);
using Orvo::operator<<;

} // namespace Bexa
