// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/IntfClearConfig.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The clear requests by interface. Unlike those by VRF, they are not replicated.
class IntfClearConfigColl final : public Zet::Object<IntfClearConfigColl> {
public:
  using ClearConfigMap = Zet::HashMap<Bexa::IntfId, Zet::Ptr<IntfClearConfig>>;

  // Callbacks for code that watches the collection. Their bodies are empty rather than pure, so a
  // watcher overrides only what it needs. `onClearConfig` has two overloads, and a subclass that
  // overrides one hides the other from calls made through that subclass.
  class NotifieeConst : public Zet::Reactor<IntfClearConfigColl> {
  public:
    virtual void onClearConfig(Bexa::IntfId /*intfId*/) {}
    virtual void onClearConfigzetImmediate() {}
    virtual void onClearConfig() {}
  };

  ClearConfigMap const& clearConfig() const { return clearConfig_; }
  Zet::Ptr<IntfClearConfig> clearConfig(Bexa::IntfId intfId) const { return clearConfig_[intfId]; }
  // Hands back a mutable entry, whether found or newly made, so the caller can fill in the request
  // on it directly.
  Zet::Ptr<IntfClearConfig> clearConfigIs(Bexa::IntfId intfId) {
    return getOrCreate<"clearConfig">(intfId);
  }
  Zet::Ptr<IntfClearConfig> newClearConfig(Bexa::IntfId intfId) {
    return create<"clearConfig">(intfId);
  }
  Zet::Ptr<IntfClearConfig> clearConfigDel(Bexa::IntfId intfId) {
    return remove<"clearConfig">(intfId);
  }
  // For a caller that is walking `clearConfig()` and holds a position rather than an id.
  Zet::Ptr<IntfClearConfig> clearConfigDel(ClearConfigMap::Iterator const& at) {
    return remove<"clearConfig">(at);
  }
  void clearConfigDelAll() { removeAll<"clearConfig">(); }
  void clearConfigNotify(Bexa::IntfId intfId) { notify<"clearConfig">(intfId); }

private:
  ClearConfigMap clearConfig_;

public:
  static Zet::ZetType const _zetType;
  // The row's string is the name that the template arguments above use, so a new name has to be
  // changed in all of those calls too.
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"clearConfig", 130, &IntfClearConfigColl::clearConfig_,
                                   &NotifieeConst::onClearConfig},
  };
};

inline Zet::Ptr<IntfClearConfigColl> intfClearConfigCollFactory() {
  return Zet::allocate<IntfClearConfigColl>();
}

} // namespace Routing::Mld
