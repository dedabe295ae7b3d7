// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/SourceByGroup.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// A named list of statically joined groups.
class StaticGroupConfig final : public Zet::Object<StaticGroupConfig, Zet::NamedEntity> {
public:
  using SourceByGroupMap = Zet::RbTreeMap<Bexa::Ip6Addr, Zet::Ptr<SourceByGroup>>;

  // Reports groups that come and go in the list. The sources inside a group have their own
  // callbacks in `SourceByGroup::NotifieeConst`, so a watcher of both needs a reactor on each
  // level.
  class NotifieeConst : public Zet::Reactor<StaticGroupConfig> {
  public:
    virtual void onSourceByGroup(Bexa::Ip6Addr const& /*groupAddr*/) {}
    virtual void onSourceByGroupzetImmediate() {}
    virtual void onSourceByGroup() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  class ZetNboAttrLogSa;

  // The name is moved into the base, so the parameter must not be used after that.
  explicit StaticGroupConfig(Zet::Name name) : Object(std::move(name)) {}

  SourceByGroupMap const& sourceByGroup() const { return sourceByGroup_; }
  Zet::Ptr<SourceByGroup> sourceByGroup(Bexa::Ip6Addr const& groupAddr) const {
    return sourceByGroup_[groupAddr];
  }
  // The address serves both as the key of the entry and as the argument from which a new
  // `SourceByGroup` is built, which keeps the two equal.
  Zet::Ptr<SourceByGroup> sourceByGroupIs(Bexa::Ip6Addr const& groupAddr) {
    return getOrCreate<"sourceByGroup">(groupAddr);
  }
  Zet::Ptr<SourceByGroup> newSourceByGroup(Bexa::Ip6Addr const& groupAddr) {
    return create<"sourceByGroup">(groupAddr);
  }
  // Takes the group out together with all of its sources, since they are stored inside the entry.
  Zet::Ptr<SourceByGroup> sourceByGroupDel(Bexa::Ip6Addr const& groupAddr) {
    return remove<"sourceByGroup">(groupAddr);
  }
  Zet::Ptr<SourceByGroup> sourceByGroupDel(SourceByGroupMap::Iterator const& at) {
    return remove<"sourceByGroup">(at);
  }
  void sourceByGroupDelAll() { removeAll<"sourceByGroup">(); }
  void sourceByGroupNotify(Bexa::Ip6Addr const& groupAddr) { notify<"sourceByGroup">(groupAddr); }

private:
  // Sorted by group address, so a walk over the groups has a stable order that does not depend on
  // insertion.
  SourceByGroupMap sourceByGroup_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"sourceByGroup", 258, &StaticGroupConfig::sourceByGroup_,
                                   &NotifieeConst::onSourceByGroup},
  };
};

inline Zet::Ptr<StaticGroupConfig> staticGroupConfigFactory(Zet::Name const& name) {
  return Zet::allocate<StaticGroupConfig>(name);
}

} // namespace Routing::Mld
