// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/ConfigIntf.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The root of the interface configuration.
class IntfConfig final : public Zet::Object<IntfConfig, Zet::NamedEntity> {
public:
  using ConfigIntfMap = Zet::HashMap<Bexa::IntfId, Zet::Ptr<ConfigIntf>>;

  // A watcher learns here which interface entry is concerned, by id only, and looks the entry up
  // itself through `configIntf(intfId)`.
  class NotifieeConst : public Zet::Reactor<IntfConfig> {
  public:
    virtual void onConfigIntf(Bexa::IntfId /*intfId*/) {}
    virtual void onConfigIntfzetImmediate() {}
    virtual void onConfigIntf() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  // Only declared here. As a nested class, its definition can reach the private members of
  // `IntfConfig`.
  class ZetNboAttrLogSa;

  explicit IntfConfig(Zet::Name name) : Object(std::move(name)) {}

  ConfigIntfMap const& configIntf() const { return configIntf_; }
  Zet::Ptr<ConfigIntf> configIntf(Bexa::IntfId intfId) const { return configIntf_[intfId]; }
  // Serves the first mention of an interface and later ones alike: an entry that exists comes back
  // with what it already holds.
  Zet::Ptr<ConfigIntf> configIntfIs(Bexa::IntfId intfId) {
    return getOrCreate<"configIntf">(intfId);
  }
  Zet::Ptr<ConfigIntf> newConfigIntf(Bexa::IntfId intfId) { return create<"configIntf">(intfId); }
  // Removes the entry from this map only. A `VrfIntfConfig` that refers to it must be told
  // separately to drop it.
  Zet::Ptr<ConfigIntf> configIntfDel(Bexa::IntfId intfId) { return remove<"configIntf">(intfId); }
  Zet::Ptr<ConfigIntf> configIntfDel(ConfigIntfMap::Iterator const& at) {
    return remove<"configIntf">(at);
  }
  void configIntfDelAll() { removeAll<"configIntf">(); }
  void configIntfNotify(Bexa::IntfId intfId) { notify<"configIntf">(intfId); }

private:
  // The entries are mutable here, while the views by VRF hold the same type as const, so changes
  // are made through this root.
  ConfigIntfMap configIntf_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"configIntf", 258, &IntfConfig::configIntf_,
                                   &NotifieeConst::onConfigIntf},
  };
};

inline Zet::Ptr<IntfConfig> intfConfigFactory(Zet::Name const& name) {
  return Zet::allocate<IntfConfig>(name);
}

} // namespace Routing::Mld
