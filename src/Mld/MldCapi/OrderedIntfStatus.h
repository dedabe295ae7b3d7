// SPDX-License-Identifier: Apache-2.0
#pragma once

// The tables hand out their records in hash order. A renderer regroups them in this view, which
// belongs to it alone and notifies nobody.

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Mld/MldStatus/Group.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The groups of one interface, in address order.
class OrderedIntf final : public Zet::Object<OrderedIntf> {
public:
  using GroupMap = Zet::RbTreeMap<Bexa::Ip6Addr, Zet::Ptr<Group>>;
  using ZetGroup = GroupMap::Entry;

  explicit OrderedIntf(Bexa::IntfId intfId) : intfId_(intfId) {}

  Bexa::IntfId intfId() const { return intfId_; }

  GroupMap const& group() const { return group_; }
  Zet::Ptr<Group> group(Bexa::Ip6Addr const& address) const { return group_[address]; }
  Zet::Ptr<Group> groupIs(Bexa::Ip6Addr const& address) { return getOrCreate<"group">(address); }
  Zet::Ptr<Group> newGroup(Bexa::Ip6Addr const& address) { return create<"group">(address); }
  Zet::Ptr<Group> groupDel(Bexa::Ip6Addr const& address) { return remove<"group">(address); }
  Zet::Ptr<Group> groupDel(GroupMap::Iterator const& at) { return remove<"group">(at); }
  void groupDelAll() { removeAll<"group">(); }
  void groupNotify(Bexa::Ip6Addr const& address) { notify<"group">(address); }

private:
  Bexa::IntfId intfId_;
  GroupMap group_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 130, &OrderedIntf::intfId_},
      Zet::InstantiatingCollection{"group", 131, &OrderedIntf::group_},
  };
};

/// Interfaces in the order of their identifiers.
class OrderedIntfStatus final : public Zet::Object<OrderedIntfStatus> {
public:
  using IntfMap = Zet::RbTreeMap<Bexa::IntfId, Zet::Ptr<OrderedIntf>>;

  IntfMap const& intf() const { return intf_; }
  Zet::Ptr<OrderedIntf> intf(Bexa::IntfId intfId) const { return intf_[intfId]; }
  Zet::Ptr<OrderedIntf> intfIs(Bexa::IntfId intfId) { return getOrCreate<"intf">(intfId); }
  Zet::Ptr<OrderedIntf> newIntf(Bexa::IntfId intfId) { return create<"intf">(intfId); }
  Zet::Ptr<OrderedIntf> intfDel(Bexa::IntfId intfId) { return remove<"intf">(intfId); }
  Zet::Ptr<OrderedIntf> intfDel(IntfMap::Iterator const& at) { return remove<"intf">(at); }
  void intfDelAll() { removeAll<"intf">(); }
  void intfNotify(Bexa::IntfId intfId) { notify<"intf">(intfId); }

private:
  IntfMap intf_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"intf", 130, &OrderedIntfStatus::intf_},
  };
};

/// An empty view in an arena of its own. A render makes its view in one burst and drops it in one,
/// and a large one is most of what the render costs; the arena goes once the view and everything
/// that a host still holds of it have ended. A view that a host makes with `Zet::allocate` instead
/// keeps its groups and sources on the heap.
inline Zet::Ptr<OrderedIntfStatus> newOrderedIntfStatus() {
  Zet::Arena::Handle const arena;
  return Zet::allocateIn<OrderedIntfStatus>(*arena);
}

} // namespace Routing::Mld
