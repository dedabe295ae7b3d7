// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// What the IPv6 stack knows of each interface. The host fills it in; this library only reads it.

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Zet/Object.h>

namespace Ip6 {

/// An address, and the length of its prefix.
struct AddrWithMask {
  Bexa::Ip6Addr address;
  std::uint8_t length = 0;

  friend bool operator==(AddrWithMask const&, AddrWithMask const&) = default;
};

class IntfStatus final : public Zet::Object<IntfStatus> {
public:
  explicit IntfStatus(Bexa::IntfId intfId) : intfId_(intfId) {}

  Bexa::IntfId intfId() const { return intfId_; }

  /// The address is "::" while the interface has none.
  AddrWithMask const& linkLocalAddrWithMask() const { return linkLocalAddrWithMask_; }
  void linkLocalAddrWithMaskIs(AddrWithMask const& value) { set<"linkLocalAddrWithMask">(value); }

private:
  Bexa::IntfId const intfId_;
  AddrWithMask linkLocalAddrWithMask_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 130, &IntfStatus::intfId_},
      Zet::Value{"linkLocalAddrWithMask", 131, &IntfStatus::linkLocalAddrWithMask_},
  };
};

class Status final : public Zet::Object<Status> {
public:
  using IntfMap = Zet::HashMap<Bexa::IntfId, Zet::Ptr<IntfStatus>>;

  IntfMap const& intf() const { return intf_; }
  Zet::Ptr<IntfStatus> intf(Bexa::IntfId intfId) const { return intf_[intfId]; }
  Zet::Ptr<IntfStatus> intfIs(Bexa::IntfId intfId) { return getOrCreate<"intf">(intfId); }
  Zet::Ptr<IntfStatus> intfDel(Bexa::IntfId intfId) { return remove<"intf">(intfId); }

private:
  IntfMap intf_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"intf", 130, &Status::intf_},
  };
};

} // namespace Ip6
