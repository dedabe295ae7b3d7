// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Gmp/Membership.h>
#include <ZetGlarn/TableEntity.h>

// Keeps one table of memberships, keyed by route and interface, and declares the callbacks through
// which reactors hear of it. The changing methods hand over to the base's set, remove and
// removeAll, naming the table by the string that its entry in the attributes bears, so the two
// must agree. That entry also ties the table to its size and callbacks. Includers do not
// instantiate the map themselves, which MembershipTable.cpp does for them.
extern template class Glarn::GlarnMap<
    Routing::Gmp::Glarn::RouteIntfKey,
    ZetGlarn::ZetGlarnMapValueWrapper<Routing::Gmp::Glarn::Membership>>;

namespace Routing::Gmp::Glarn {

/// The memberships of one VRF as the group-management layer publishes them to multicast routing:
/// static and dynamic ones merged.
class Status final : public ZetGlarn::TableEntity<Status> {
public:
  using MembershipMap = ZetGlarn::ZetGlarnMap<Membership>;

  class NotifieeConst : public Zet::Reactor<Status> {
  public:
    // Passes the key alone; a reactor that needs the record looks it up with membership(key).
    virtual void onMembership(RouteIntfKey const& /*key*/) {}
    virtual void onMembershipzetImmediate() {}
  };

  explicit Status(Zet::Name name);

  static constexpr std::uint64_t membershipTableSize() { return 2'048'000; }

  MembershipMap const& membership() const { return membership_.map; }
  MembershipMap& membership() { return membership_.map; }
  // Returns a copy, which later changes of the table do not reach.
  Membership membership(RouteIntfKey const& key) const { return membership_.map[key]; }
  void membershipIs(Membership const& record) { set<"membership">(record); }
  Membership membershipDel(RouteIntfKey const& key) { return remove<"membership">(key); }
  void membershipDelAll() { removeAll<"membership">(); }
  ZetGlarn::CollectionControl membershipControl() { return {*this, membership_.map}; }
  ZetGlarn::CollectionControlConst membershipControl() const { return {*this, membership_.map}; }

  static Zet::String mountPath(L3::VrfName const& vrfName);

private:
  ZetGlarn::Table<Membership> membership_;

public:
  static Zet::ZetType const _zetType;
  // membershipControl is overloaded on const, so its bare address is ambiguous until the parameter
  // type of changingControl picks one.
  static constexpr Zet::Rows attributes{
      ZetGlarn::TableCollection{"membership", 258, &Status::membership_,
                                &Status::membershipTableSize, &NotifieeConst::onMembership,
                                &NotifieeConst::onMembershipzetImmediate},
      Zet::Operation{"membershipControl", 259, changingControl(&Status::membershipControl)},
  };
};

Zet::Ptr<Status> statusFactory(Zet::Name const& name);

} // namespace Routing::Gmp::Glarn
