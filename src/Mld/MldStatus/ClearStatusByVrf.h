// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldStatus/VrfClearStatus.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The root of the answers to the requests in `ClearConfigByVrf`.
class ClearStatusByVrf final : public Zet::Object<ClearStatusByVrf, Zet::NamedEntity> {
public:
  using ClearStatusMap = Zet::HashMap<L3::VrfName, Zet::Ptr<VrfClearStatus>>;

  // Both `onClearStatus` forms share a name, so a subclass that overrides one hides the other
  // unless it adds a using-declaration. The key comes by value, which lets a handler keep using it
  // after the entry is gone.
  class NotifieeConst : public Zet::Reactor<ClearStatusByVrf> {
  public:
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void onClearStatus(L3::VrfName /*vrfName*/) {}
    virtual void onClearStatuszetImmediate() {}
    virtual void onClearStatus() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  // Only declared here and defined in `Adapters.h`, which keeps the attribute-log headers out of
  // this one.
  class ZetNboAttrLogSa;

  explicit ClearStatusByVrf(Zet::Name name) : Object(std::move(name)) {}

  ClearStatusMap const& clearStatus() const { return clearStatus_; }
  // A plain lookup: the method is const, so asking for an unknown VRF does not add it.
  Zet::Ptr<VrfClearStatus> clearStatus(L3::VrfName const& vrfName) const {
    return clearStatus_[vrfName];
  }
  // Returns the entry already there, with its stored times, or creates one. Use this where the VRF
  // may have been cleared before.
  Zet::Ptr<VrfClearStatus> clearStatusIs(L3::VrfName const& vrfName) {
    return getOrCreate<"clearStatus">(vrfName);
  }
  Zet::Ptr<VrfClearStatus> newClearStatus(L3::VrfName const& vrfName) {
    return create<"clearStatus">(vrfName);
  }
  Zet::Ptr<VrfClearStatus> clearStatusDel(L3::VrfName const& vrfName) {
    return remove<"clearStatus">(vrfName);
  }
  Zet::Ptr<VrfClearStatus> clearStatusDel(ClearStatusMap::Iterator const& at) {
    return remove<"clearStatus">(at);
  }
  void clearStatusDelAll() { removeAll<"clearStatus">(); }
  // Announces the entry without changing the map.
  void clearStatusNotify(L3::VrfName const& vrfName) { notify<"clearStatus">(vrfName); }

private:
  ClearStatusMap clearStatus_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"clearStatus", 258, &ClearStatusByVrf::clearStatus_,
                                   &NotifieeConst::onClearStatus},
  };
};

inline Zet::Ptr<ClearStatusByVrf> clearStatusByVrfFactory(Zet::Name const& name) {
  return Zet::allocate<ClearStatusByVrf>(name);
}

} // namespace Routing::Mld
