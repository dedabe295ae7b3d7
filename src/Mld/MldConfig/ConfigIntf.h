// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Mld/MldConfig/StaticConfig.h>
#include <Mld/MldQuerier/QuerierConfig.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The MLD settings of one interface.
class ConfigIntf final : public Zet::Object<ConfigIntf, Zet::Entity> {
public:
  // One callback for each attribute that can change. The interface id has none, because it is
  // const.
  class NotifieeConst : public Zet::Reactor<ConfigIntf> {
  public:
    virtual void onEnabled() {}
    virtual void onStaticConfig() {}
    virtual void onStaticAccessList() {}
    virtual void onQuerierConfig() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  class ZetNboAttrLogSa;

  explicit ConfigIntf(Bexa::IntfId intfId) : intfId_(intfId) {}

  Bexa::IntfId intfId() const { return intfId_; }

  bool enabled() const { return enabled_; }
  // Goes through set with the attribute's name instead of assigning the field, since the table row
  // for that name also holds the onEnabled callback.
  void enabledIs(bool value) { set<"enabled">(value); }

  Zet::Ptr<StaticConfig> staticConfig() const { return staticConfig_; }
  // Takes no name, so an existing static configuration is kept, unlike in querierConfigIs.
  Zet::Ptr<StaticConfig> staticConfigIs() { return getOrCreate<"staticConfig">(); }
  Zet::Ptr<StaticConfig> newStaticConfig() { return create<"staticConfig">(); }
  Zet::Ptr<StaticConfig> staticConfigDel() { return remove<"staticConfig">(); }

  /// The default stands for no access list.
  Zet::String const& staticAccessList() const { return staticAccessList_; }
  void staticAccessListIs(Zet::String const& value) { set<"staticAccessList">(value); }
  // A function, so that the field's initial value and the Constant row share one definition.
  // Compare with it, not with an empty string, to see whether an access list is set.
  static Zet::String staticAccessListDefault() { return ".no-static-access-list"; }

  /// A configuration of another name is replaced by one with the defaults.
  Zet::Ptr<QuerierConfig> querierConfig() const { return querierConfig_; }
  // Not a plain lookup: if the configuration is named "a", asking for "b" loses the settings of
  // "a".
  Zet::Ptr<QuerierConfig> querierConfigIs(Zet::Name const& name) {
    return getOrCreate<"querierConfig">(name);
  }
  Zet::Ptr<QuerierConfig> newQuerierConfig(Zet::Name const& name) {
    return create<"querierConfig">(name);
  }
  Zet::Ptr<QuerierConfig> querierConfigDel() { return remove<"querierConfig">(); }

private:
  Bexa::IntfId const intfId_;
  bool enabled_ = false;
  // Null until staticConfigIs or newStaticConfig creates it, so readers must test the pointer.
  Zet::Ptr<StaticConfig> staticConfig_;
  Zet::String staticAccessList_ = staticAccessListDefault();
  Zet::Ptr<QuerierConfig> querierConfig_;

public:
  static Zet::ZetType const _zetType;
  // The numbers need to differ only within one type: ClearConfigByVrf also starts at 258.
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 258, &ConfigIntf::intfId_},
      Zet::Value{"enabled", 259, &ConfigIntf::enabled_, &NotifieeConst::onEnabled},
      Zet::Child{"staticConfig", 260, &ConfigIntf::staticConfig_, &NotifieeConst::onStaticConfig},
      Zet::Value{"staticAccessList", 261, &ConfigIntf::staticAccessList_,
                 &NotifieeConst::onStaticAccessList},
      Zet::Constant{"staticAccessListDefault", 262, &ConfigIntf::staticAccessListDefault},
      Zet::Child{"querierConfig", 263, &ConfigIntf::querierConfig_,
                 &NotifieeConst::onQuerierConfig},
  };
};

inline Zet::Ptr<ConfigIntf> configIntfFactory(Bexa::IntfId intfId) {
  return Zet::allocate<ConfigIntf>(intfId);
}

} // namespace Routing::Mld
