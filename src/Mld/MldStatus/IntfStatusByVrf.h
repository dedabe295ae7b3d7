// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldStatus/IntfStatus.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The root of the status tree: VRF, interface, group type, group, source.
class IntfStatusByVrf final : public Zet::Object<IntfStatusByVrf> {
public:
  using IntfStatusMap = Zet::HashMap<L3::VrfName, Zet::Ptr<IntfStatus>>;

  // Tells of VRFs in the collection. To follow the interfaces below one, a reactor on its
  // `IntfStatus` is needed as well.
  class NotifieeConst : public Zet::Reactor<IntfStatusByVrf> {
  public:
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void onIntfStatus(L3::VrfName /*vrfName*/) {}
    virtual void onIntfStatuszetImmediate() {}
    virtual void onIntfStatus() {}
  };

  IntfStatusMap const& intfStatus() const { return intfStatus_; }
  Zet::Ptr<IntfStatus> intfStatus(L3::VrfName const& vrfName) const { return intfStatus_[vrfName]; }
  // The name serves both as the key in the map and as the constant `vrfName` of the `IntfStatus`
  // filed under it.
  Zet::Ptr<IntfStatus> intfStatusIs(L3::VrfName const& vrfName) {
    return getOrCreate<"intfStatus">(vrfName);
  }
  Zet::Ptr<IntfStatus> newIntfStatus(L3::VrfName const& vrfName) {
    return create<"intfStatus">(vrfName);
  }
  Zet::Ptr<IntfStatus> intfStatusDel(L3::VrfName const& vrfName) {
    return remove<"intfStatus">(vrfName);
  }
  Zet::Ptr<IntfStatus> intfStatusDel(IntfStatusMap::Iterator const& at) {
    return remove<"intfStatus">(at);
  }
  // Drops the root's pointers to all VRFs, and with them its path to the interfaces and groups
  // below.
  void intfStatusDelAll() { removeAll<"intfStatus">(); }
  void intfStatusNotify(L3::VrfName const& vrfName) { notify<"intfStatus">(vrfName); }

private:
  IntfStatusMap intfStatus_;

public:
  static Zet::ZetType const _zetType;
  // There is no key row, unlike in the classes below: the root is not filed under anything.
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"intfStatus", 130, &IntfStatusByVrf::intfStatus_,
                                   &NotifieeConst::onIntfStatus},
  };
};

// Every call makes a separate, empty root. Code that is to see the same tree must share one
// pointer and not call this again.
inline Zet::Ptr<IntfStatusByVrf> intfStatusByVrfFactory() {
  return Zet::allocate<IntfStatusByVrf>();
}

} // namespace Routing::Mld
