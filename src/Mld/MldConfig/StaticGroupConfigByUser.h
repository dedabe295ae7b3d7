// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig/StaticGroupConfig.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// A local view of lists of static groups, each under the name that it had when it was added.
class StaticGroupConfigByUser final : public Zet::Object<StaticGroupConfigByUser> {
public:
  using StaticGroupConfigMap = Zet::HashMap<Zet::Name, Zet::Ptr<StaticGroupConfig const>>;
  using ZetStaticGroupConfig = StaticGroupConfigMap::Entry;

  // Covers two separate things: the `initialized` flag and the lists. A handler for one is not
  // told through the callbacks of the other.
  class NotifieeConst : public Zet::Reactor<StaticGroupConfigByUser> {
  public:
    virtual void onInitialized() {}
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void onStaticGroupConfig(Zet::Name /*name*/) {}
    virtual void onStaticGroupConfigzetImmediate() {}
    virtual void onStaticGroupConfig() {}
  };

  bool initialized() const { return initialized_; }
  // Nothing in the class sets the flag by itself. Whoever fills the view has to set it, after
  // adding the lists if readers are to take it as a sign that they are all there.
  void initializedIs(bool value) { set<"initialized">(value); }

  StaticGroupConfigMap const& staticGroupConfig() const { return staticGroupConfig_; }
  Zet::Ptr<StaticGroupConfig const> staticGroupConfig(Zet::Name const& name) const {
    return staticGroupConfig_[name];
  }
  // Takes no name, because the key is read from the list itself. The pointer is to const, so the
  // view can refer to a list but not change it.
  void staticGroupConfigIs(Zet::Ptr<StaticGroupConfig const> const& config) {
    set<"staticGroupConfig">(config);
  }
  void newStaticGroupConfig(Zet::Ptr<StaticGroupConfig const> const& config) {
    create<"staticGroupConfig">(config);
  }
  // Expects the name under which the list was added. Removing it ends only this reference, and
  // other holders of the list keep theirs.
  Zet::Ptr<StaticGroupConfig const> staticGroupConfigDel(Zet::Name const& name) {
    return remove<"staticGroupConfig">(name);
  }
  Zet::Ptr<StaticGroupConfig const> staticGroupConfigDel(StaticGroupConfigMap::Iterator const& at) {
    return remove<"staticGroupConfig">(at);
  }
  void staticGroupConfigDelAll() { removeAll<"staticGroupConfig">(); }
  void staticGroupConfigNotify(Zet::Name const& name) { notify<"staticGroupConfig">(name); }

private:
  bool initialized_ = false;
  // Shares the lists instead of making them, which is why its row below is a `ReferenceCollection`
  // and no method here builds a `StaticGroupConfig`.
  StaticGroupConfigMap staticGroupConfig_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Value{"initialized", 130, &StaticGroupConfigByUser::initialized_,
                 &NotifieeConst::onInitialized},
      Zet::ReferenceCollection{"staticGroupConfig", 131,
                               &StaticGroupConfigByUser::staticGroupConfig_,
                               &NotifieeConst::onStaticGroupConfig},
  };
};

inline Zet::Ptr<StaticGroupConfigByUser> staticGroupConfigByUserFactory() {
  return Zet::allocate<StaticGroupConfigByUser>();
}

} // namespace Routing::Mld
