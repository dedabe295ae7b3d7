// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/VrfClearConfig.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The root of the clear requests. `ClearStatusByVrf` tells when they were carried out.
class ClearConfigByVrf final : public Zet::Object<ClearConfigByVrf, Zet::NamedEntity> {
public:
  using ClearConfigMap = Zet::HashMap<L3::VrfName, Zet::Ptr<VrfClearConfig>>;

  // The callbacks have empty bodies, so a reactor overrides just those it needs. In C++,
  // overriding one onClearConfig hides the other overload in the derived class unless a using
  // declaration brings it back.
  class NotifieeConst : public Zet::Reactor<ClearConfigByVrf> {
  public:
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void onClearConfig(L3::VrfName /*vrfName*/) {}
    virtual void onClearConfigzetImmediate() {}
    virtual void onClearConfig() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  // Only declared here; the definition in Adapters.h needs the complete class.
  class ZetNboAttrLogSa;

  explicit ClearConfigByVrf(Zet::Name name) : Object(std::move(name)) {}

  ClearConfigMap const& clearConfig() const { return clearConfig_; }
  // A lookup on a const map, so it does not add an entry; clearConfigIs is the one that creates.
  Zet::Ptr<VrfClearConfig> clearConfig(L3::VrfName const& vrfName) const {
    return clearConfig_[vrfName];
  }
  Zet::Ptr<VrfClearConfig> clearConfigIs(L3::VrfName const& vrfName) {
    return getOrCreate<"clearConfig">(vrfName);
  }
  Zet::Ptr<VrfClearConfig> newClearConfig(L3::VrfName const& vrfName) {
    return create<"clearConfig">(vrfName);
  }
  Zet::Ptr<VrfClearConfig> clearConfigDel(L3::VrfName const& vrfName) {
    return remove<"clearConfig">(vrfName);
  }
  // Takes an iterator, for callers that already stand on the entry and need no second lookup by
  // name.
  Zet::Ptr<VrfClearConfig> clearConfigDel(ClearConfigMap::Iterator const& at) {
    return remove<"clearConfig">(at);
  }
  void clearConfigDelAll() { removeAll<"clearConfig">(); }
  void clearConfigNotify(L3::VrfName const& vrfName) { notify<"clearConfig">(vrfName); }

private:
  ClearConfigMap clearConfig_;

public:
  static Zet::ZetType const _zetType;
  // The row's name must match the string used in the calls above, and it ties the map to its
  // callback.
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"clearConfig", 258, &ClearConfigByVrf::clearConfig_,
                                   &NotifieeConst::onClearConfig},
  };
};

inline Zet::Ptr<ClearConfigByVrf> clearConfigByVrfFactory(Zet::Name const& name) {
  return Zet::allocate<ClearConfigByVrf>(name);
}

} // namespace Routing::Mld
