// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <L3/VrfName.h>
#include <Mld/MldConfig/ConfigIntf.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// A local view of the interfaces of one VRF. It keeps their configuration alive, and does not
/// learn by itself when `IntfConfig` removes one.
class VrfIntfConfig final : public Zet::Object<VrfIntfConfig> {
public:
  using ConfigIntfMap = Zet::HashMap<Bexa::IntfId, Zet::Ptr<ConfigIntf const>>;
  using ZetConfigIntf = ConfigIntfMap::Entry;

  // Reports interfaces that enter or leave the view. A change inside a `ConfigIntf` is a matter
  // for that object's own reactors.
  class NotifieeConst : public Zet::Reactor<VrfIntfConfig> {
  public:
    virtual void onConfigIntf(Bexa::IntfId /*intfId*/) {}
    virtual void onConfigIntfzetImmediate() {}
    virtual void onConfigIntf() {}
  };

  // Fixes the VRF for good. An interface that moves to another VRF goes into another
  // `VrfIntfConfig`; this one is never renamed.
  explicit VrfIntfConfig(L3::VrfName const& vrfName) : vrfName_(vrfName) {}

  L3::VrfName const& vrfName() const { return vrfName_; }

  ConfigIntfMap const& configIntf() const { return configIntf_; }
  Zet::Ptr<ConfigIntf const> configIntf(Bexa::IntfId intfId) const { return configIntf_[intfId]; }
  // The interface id comes from the configuration itself, so the caller cannot file it under the
  // wrong key. The view does not compare the interface's VRF with its own here, so the caller
  // picks the right view.
  void configIntfIs(Zet::Ptr<ConfigIntf const> const& config) { set<"configIntf">(config); }
  void newConfigIntf(Zet::Ptr<ConfigIntf const> const& config) { create<"configIntf">(config); }
  // The host calls for this when an interface leaves the VRF or is deleted. Until then the pointer
  // in the map keeps the old configuration readable.
  Zet::Ptr<ConfigIntf const> configIntfDel(Bexa::IntfId intfId) {
    return remove<"configIntf">(intfId);
  }
  Zet::Ptr<ConfigIntf const> configIntfDel(ConfigIntfMap::Iterator const& at) {
    return remove<"configIntf">(at);
  }
  void configIntfDelAll() { removeAll<"configIntf">(); }
  void configIntfNotify(Bexa::IntfId intfId) { notify<"configIntf">(intfId); }

private:
  L3::VrfName const vrfName_;
  // Pointers to const: the view reads the configuration that `IntfConfig` owns, and cannot change
  // it.
  ConfigIntfMap configIntf_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 130, &VrfIntfConfig::vrfName_},
      Zet::ReferenceCollection{"configIntf", 131, &VrfIntfConfig::configIntf_,
                               &NotifieeConst::onConfigIntf},
  };
};

inline Zet::Ptr<VrfIntfConfig> vrfIntfConfigFactory(L3::VrfName const& vrfName) {
  return Zet::allocate<VrfIntfConfig>(vrfName);
}

} // namespace Routing::Mld
