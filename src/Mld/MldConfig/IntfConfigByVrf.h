// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/VrfIntfConfig.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The interface configuration regrouped by VRF. Its host fills it and keeps it in step.
class IntfConfigByVrf final : public Zet::Object<IntfConfigByVrf> {
public:
  using IntfConfigMap = Zet::HashMap<L3::VrfName, Zet::Ptr<VrfIntfConfig>>;

  // The VRF name arrives by value, so a handler owns its copy. The name stays valid even if the
  // handler removes the entry it was told about.
  class NotifieeConst : public Zet::Reactor<IntfConfigByVrf> {
  public:
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void onIntfConfig(L3::VrfName /*vrfName*/) {}
    virtual void onIntfConfigzetImmediate() {}
    virtual void onIntfConfig() {}
  };

  IntfConfigMap const& intfConfig() const { return intfConfig_; }
  Zet::Ptr<VrfIntfConfig> intfConfig(L3::VrfName const& vrfName) const {
    return intfConfig_[vrfName];
  }
  // Gives the host the view of one VRF, made if need be, to which it then adds interfaces with
  // `configIntfIs`.
  Zet::Ptr<VrfIntfConfig> intfConfigIs(L3::VrfName const& vrfName) {
    return getOrCreate<"intfConfig">(vrfName);
  }
  Zet::Ptr<VrfIntfConfig> newIntfConfig(L3::VrfName const& vrfName) {
    return create<"intfConfig">(vrfName);
  }
  // Drops the whole view of the VRF. The interface configurations in it are shared objects, so
  // those that `IntfConfig` still holds live on there.
  Zet::Ptr<VrfIntfConfig> intfConfigDel(L3::VrfName const& vrfName) {
    return remove<"intfConfig">(vrfName);
  }
  Zet::Ptr<VrfIntfConfig> intfConfigDel(IntfConfigMap::Iterator const& at) {
    return remove<"intfConfig">(at);
  }
  void intfConfigDelAll() { removeAll<"intfConfig">(); }
  void intfConfigNotify(L3::VrfName const& vrfName) { notify<"intfConfig">(vrfName); }

private:
  // The first of two levels: VRF name here, interface id inside each `VrfIntfConfig`. An interface
  // that changes VRF must leave one inner map and enter another.
  IntfConfigMap intfConfig_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"intfConfig", 130, &IntfConfigByVrf::intfConfig_,
                                   &NotifieeConst::onIntfConfig},
  };
};

inline Zet::Ptr<IntfConfigByVrf> intfConfigByVrfFactory() {
  return Zet::allocate<IntfConfigByVrf>();
}

} // namespace Routing::Mld
