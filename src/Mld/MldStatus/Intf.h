// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Mld/MldQuerier/QuerierStatus.h>
#include <Mld/MldStatus/GroupStatus.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The membership and querier status of one interface.
class Intf final : public Zet::Object<Intf> {
public:
  using GroupStatusMap = Zet::RbTreeMap<GroupType, Zet::Ptr<GroupStatus>>;

  // The callbacks do nothing by default, so a reactor overrides just the ones it needs.
  // `onGroupStatus` is overloaded: one form names the group type, the other takes no argument.
  class NotifieeConst : public Zet::Reactor<Intf> {
  public:
    virtual void onIpAddr() {}
    virtual void onGroupStatus(GroupType /*groupType*/) {}
    virtual void onGroupStatuszetImmediate() {}
    virtual void onGroupStatus() {}
    virtual void onQuerierStatus() {}
  };

  // The members are already constructed when this body runs, so the statuses can be created here.
  // An interface thus starts with both group types and a querier status.
  explicit Intf(Bexa::IntfId intfId) : intfId_(intfId) { handleInitialized(); }

  Bexa::IntfId intfId() const { return intfId_; }

  Bexa::Ip6Addr const& ipAddr() const { return ipAddr_; }
  // Goes through `set` under the attribute's name and not straight to the field, as the row for
  // `ipAddr` pairs the value with `onIpAddr`.
  void ipAddrIs(Bexa::Ip6Addr const& value) { set<"ipAddr">(value); }

  GroupStatusMap const& groupStatus() const { return groupStatus_; }
  Zet::Ptr<GroupStatus> groupStatus(GroupType groupType) const { return groupStatus_[groupType]; }
  bool groupStatusHas(GroupType groupType) const { return groupStatus_.contains(groupType); }
  // Keeps a status that is already there, so asking twice for one group type yields the same
  // object.
  Zet::Ptr<GroupStatus> groupStatusIs(GroupType groupType) {
    return getOrCreate<"groupStatus">(groupType);
  }
  Zet::Ptr<GroupStatus> newGroupStatus(GroupType groupType) {
    return create<"groupStatus">(groupType);
  }
  Zet::Ptr<GroupStatus> groupStatusDel(GroupType groupType) {
    return remove<"groupStatus">(groupType);
  }
  Zet::Ptr<GroupStatus> groupStatusDel(GroupStatusMap::Iterator const& at) {
    return remove<"groupStatus">(at);
  }
  // Also takes away the static and dynamic statuses made at construction. Nothing in this class
  // puts them back until `groupStatusIs` or `handleInitialized` is called.
  void groupStatusDelAll() { removeAll<"groupStatus">(); }
  void groupStatusNotify(GroupType groupType) { notify<"groupStatus">(groupType); }

  Zet::Ptr<QuerierStatus> querierStatus() const { return querierStatus_; }
  Zet::Ptr<QuerierStatus> querierStatusIs() { return getOrCreate<"querierStatus">(); }
  Zet::Ptr<QuerierStatus> newQuerierStatus() { return create<"querierStatus">(); }
  Zet::Ptr<QuerierStatus> querierStatusDel() { return remove<"querierStatus">(); }

  /// Creates whichever of the two group statuses and the querier status is missing.
  void handleInitialized() {
    // These are get-or-create calls, so a repeated run does no harm: if just the dynamic status
    // was deleted, that one is made again and the other two stay as they are.
    groupStatusIs(staticGroup);
    groupStatusIs(dynamicGroup);
    querierStatusIs();
  }

private:
  // Constant, because the owning `IntfStatus` files this object under the same id.
  Bexa::IntfId const intfId_;
  Bexa::Ip6Addr ipAddr_;
  GroupStatusMap groupStatus_;
  Zet::Ptr<QuerierStatus> querierStatus_;

public:
  static Zet::ZetType const _zetType;
  // The names given here are those that the accessors pass to `set`, `create`, `remove` and
  // `notify`; rename them together.
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 130, &Intf::intfId_},
      Zet::Value{"ipAddr", 131, &Intf::ipAddr_, &NotifieeConst::onIpAddr},
      Zet::InstantiatingCollection{"groupStatus", 132, &Intf::groupStatus_,
                                   &NotifieeConst::onGroupStatus}
          .keyedBy("preference"),
      Zet::Child{"querierStatus", 133, &Intf::querierStatus_, &NotifieeConst::onQuerierStatus},
      Zet::Operation{"handleInitialized", 134, &Intf::handleInitialized},
  };
};

} // namespace Routing::Mld
