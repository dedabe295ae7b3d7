// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <L3/VrfName.h>
#include <Mld/MldStatus/Intf.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The status of the interfaces of one VRF.
class IntfStatus final : public Zet::Object<IntfStatus> {
public:
  using IntfMap = Zet::HashMap<Bexa::IntfId, Zet::Ptr<Intf>>;
  using InitializedMap = Zet::HashMap<GroupType, bool>;
  using ZetInitialized = InitializedMap::Entry;

  // Covers the set of interfaces and the flags for each group type. Changes inside one interface
  // have their callbacks on `Intf::NotifieeConst`.
  class NotifieeConst : public Zet::Reactor<IntfStatus> {
  public:
    virtual void onIntf(Bexa::IntfId /*intfId*/) {}
    virtual void onIntfzetImmediate() {}
    virtual void onIntf() {}
    virtual void onInitialized(GroupType /*groupType*/) {}
    virtual void onInitializedzetImmediate() {}
    virtual void onInitialized() {}
  };

  // The tree starts with no interfaces and no flags; both are filled in later through the setters.
  explicit IntfStatus(L3::VrfName const& vrfName) : vrfName_(vrfName) {}

  L3::VrfName const& vrfName() const { return vrfName_; }

  IntfMap const& intf() const { return intf_; }
  Zet::Ptr<Intf> intf(Bexa::IntfId intfId) const { return intf_[intfId]; }
  // An interface created here is complete at once, since the constructor of `Intf` adds its group
  // and querier statuses.
  Zet::Ptr<Intf> intfIs(Bexa::IntfId intfId) { return getOrCreate<"intf">(intfId); }
  Zet::Ptr<Intf> newIntf(Bexa::IntfId intfId) { return create<"intf">(intfId); }
  Zet::Ptr<Intf> intfDel(Bexa::IntfId intfId) { return remove<"intf">(intfId); }
  Zet::Ptr<Intf> intfDel(IntfMap::Iterator const& at) { return remove<"intf">(at); }
  // Leaves the `initialized` flags alone. A writer that empties the tree to fill it again has to
  // reset them itself.
  void intfDelAll() { removeAll<"intf">(); }
  void intfNotify(Bexa::IntfId intfId) { notify<"intf">(intfId); }

  /// Set by whoever fills the tree, once it has all the groups of a type.
  InitializedMap const& initialized() const { return initialized_; }
  bool initialized(GroupType groupType) const { return initialized_[groupType]; }
  // Stores the writer's word and checks nothing against the tree. Setting false keeps an entry for
  // the type, while `initializedDel` takes the entry out.
  void initializedIs(GroupType groupType, bool value) { set<"initialized">(groupType, value); }
  void newInitialized(GroupType groupType, bool value) { create<"initialized">(groupType, value); }
  bool initializedDel(GroupType groupType) { return remove<"initialized">(groupType); }
  bool initializedDel(InitializedMap::Iterator const& at) { return remove<"initialized">(at); }
  void initializedDelAll() { removeAll<"initialized">(); }
  void initializedNotify(GroupType groupType) { notify<"initialized">(groupType); }

  // Worked out from the two flags on each call: with static true and dynamic false it is false.
  // Its row names no callback, so a reactor waiting for it has to watch `onInitialized` and ask
  // again after either flag changes.
  bool isInitialized() const { return initialized(staticGroup) && initialized(dynamicGroup); }

private:
  // A copy, so the name passed to the constructor need not outlive this object.
  L3::VrfName const vrfName_;
  IntfMap intf_;
  InitializedMap initialized_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 130, &IntfStatus::vrfName_},
      Zet::InstantiatingCollection{"intf", 131, &IntfStatus::intf_, &NotifieeConst::onIntf},
      Zet::ValueCollection{"initialized", 132, &IntfStatus::initialized_,
                           &NotifieeConst::onInitialized},
      Zet::Derived{"isInitialized", 133, &IntfStatus::isInitialized},
  };
};

} // namespace Routing::Mld
