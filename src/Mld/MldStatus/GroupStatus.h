// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldStatus/Group.h>
#include <Mld/MldStatus/GroupType.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The static or the dynamic groups of one interface.
class GroupStatus final : public Zet::Object<GroupStatus> {
public:
  using GroupMap = Zet::HashMap<Bexa::Ip6Addr, Zet::Ptr<Group>>;

  // Reports groups that come and go. Changes inside a group, such as a new expiry time, have their
  // callbacks in `Group::NotifieeConst`.
  class NotifieeConst : public Zet::Reactor<GroupStatus> {
  public:
    virtual void onGroup(Bexa::Ip6Addr const& /*groupAddr*/) {}
    virtual void onGroupzetImmediate() {}
    virtual void onGroup() {}
  };

  explicit GroupStatus(GroupType groupType) : groupType_(groupType) {}

  GroupType groupType() const { return groupType_; }
  /// Where these groups stand among those of the interface.
  GroupType preference() const { return groupType_; }

  GroupMap const& group() const { return group_; }
  Zet::Ptr<Group> group(Bexa::Ip6Addr const& groupAddr) const { return group_[groupAddr]; }
  // Gets or creates within this type only. The same address may also be present in the
  // `GroupStatus` of the other type, as the two maps are separate.
  Zet::Ptr<Group> groupIs(Bexa::Ip6Addr const& groupAddr) {
    return getOrCreate<"group">(groupAddr);
  }
  Zet::Ptr<Group> newGroup(Bexa::Ip6Addr const& groupAddr) { return create<"group">(groupAddr); }
  Zet::Ptr<Group> groupDel(Bexa::Ip6Addr const& groupAddr) { return remove<"group">(groupAddr); }
  Zet::Ptr<Group> groupDel(GroupMap::Iterator const& at) { return remove<"group">(at); }
  void groupDelAll() { removeAll<"group">(); }
  void groupNotify(Bexa::Ip6Addr const& groupAddr) { notify<"group">(groupAddr); }

private:
  // Fixed at construction, as it is the key. It is also what `preference` returns, so ordering by
  // ascending preference puts `staticGroup` (0) ahead of `dynamicGroup` (1).
  GroupType const groupType_;
  GroupMap group_;

public:
  static Zet::ZetType const _zetType;
  // `preference` is an alias that points to the method, not to a second field, so it can't drift
  // from `groupType`.
  static constexpr Zet::Rows attributes{
      Zet::Key{"groupType", 130, &GroupStatus::groupType_},
      Zet::KeyAlias{"preference", 131, &GroupStatus::preference},
      Zet::InstantiatingCollection{"group", 132, &GroupStatus::group_, &NotifieeConst::onGroup},
  };
};

inline Zet::Ptr<GroupStatus> groupStatusFactory(GroupType groupType) {
  return Zet::allocate<GroupStatus>(groupType);
}

} // namespace Routing::Mld
