// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/StaticGroupConfig.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The static joins of one interface.
class StaticConfig final : public Zet::Object<StaticConfig, Zet::Entity> {
public:
  class NotifieeConst : public Zet::Reactor<StaticConfig> {
  public:
    // Carries no key, since an interface has at most one list. A handler reads
    // `staticGroupConfig()` to see what is there now.
    virtual void onStaticGroupConfig() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  class ZetNboAttrLogSa;

  /// A list of another name is replaced by an empty one.
  Zet::Ptr<StaticGroupConfig> staticGroupConfig() const { return staticGroupConfig_; }
  // If the list is named "a", asking for "a" returns it with its groups, while asking for "b"
  // returns an empty list "b" and the groups of "a" are no longer reachable from here.
  Zet::Ptr<StaticGroupConfig> staticGroupConfigIs(Zet::Name const& name) {
    return getOrCreate<"staticGroupConfig">(name);
  }
  Zet::Ptr<StaticGroupConfig> newStaticGroupConfig(Zet::Name const& name) {
    return create<"staticGroupConfig">(name);
  }
  Zet::Ptr<StaticGroupConfig> staticGroupConfigDel() { return remove<"staticGroupConfig">(); }

private:
  Zet::Ptr<StaticGroupConfig> staticGroupConfig_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Child{"staticGroupConfig", 258, &StaticConfig::staticGroupConfig_,
                 &NotifieeConst::onStaticGroupConfig},
  };
};

} // namespace Routing::Mld
