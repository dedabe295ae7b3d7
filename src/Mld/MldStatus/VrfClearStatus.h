// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <L3/VrfName.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// When the membership and the statistics of one VRF were last cleared; 0.0 means never.
class VrfClearStatus final : public Zet::Object<VrfClearStatus, Zet::Entity> {
public:
  // Each kind of clearing has its own callback, so a reactor can tell which of the two was
  // recorded.
  class NotifieeConst : public Zet::Reactor<VrfClearStatus> {
  public:
    virtual void onLastMembershipClearTime() {}
    virtual void onLastStatsClearTime() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  class ZetNboAttrLogSa;

  // Both times start at 0.0, so a VRF that has just been added counts as never cleared.
  explicit VrfClearStatus(L3::VrfName const& vrfName) : vrfName_(vrfName) {}

  L3::VrfName const& vrfName() const { return vrfName_; }

  double lastMembershipClearTime() const { return lastMembershipClearTime_; }
  // Records the time and clears nothing itself. The value is taken as given, with no check that it
  // is later than the last one.
  void lastMembershipClearTimeIs(double value) { set<"lastMembershipClearTime">(value); }

  double lastStatsClearTime() const { return lastStatsClearTime_; }
  // Independent of the membership time: 50.0 there and 0.0 here means that the membership has been
  // cleared, but the statistics never.
  void lastStatsClearTimeIs(double value) { set<"lastStatsClearTime">(value); }

private:
  L3::VrfName const vrfName_;
  double lastMembershipClearTime_ = 0.0;
  double lastStatsClearTime_ = 0.0;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 258, &VrfClearStatus::vrfName_},
      Zet::Value{"lastMembershipClearTime", 259, &VrfClearStatus::lastMembershipClearTime_,
                 &NotifieeConst::onLastMembershipClearTime},
      Zet::Value{"lastStatsClearTime", 260, &VrfClearStatus::lastStatsClearTime_,
                 &NotifieeConst::onLastStatsClearTime},
  };
};

// Makes an object for the given name on every call, without looking for an existing one.
inline Zet::Ptr<VrfClearStatus> vrfClearStatusFactory(L3::VrfName const& vrfName) {
  return Zet::allocate<VrfClearStatus>(vrfName);
}

} // namespace Routing::Mld
