// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <L3/VrfName.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The latest requests to clear membership and statistics in one VRF: what they name, and when they
/// were made. A time of 0.0 means never.
class VrfClearConfig final : public Zet::Object<VrfClearConfig, Zet::Entity> {
public:
  // One callback for each field that can change, and none for `vrfName`, which is a constant key.
  // No callback carries the new value, so a handler reads it from the object.
  class NotifieeConst : public Zet::Reactor<VrfClearConfig> {
  public:
    virtual void onGroupAddr() {}
    virtual void onSourceAddr() {}
    virtual void onIntfId() {}
    virtual void onClearMembershipRequestTime() {}
    virtual void onClearStatsRequestTime() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  class ZetNboAttrLogSa;

  explicit VrfClearConfig(L3::VrfName const& vrfName) : vrfName_(vrfName) {}

  L3::VrfName const& vrfName() const { return vrfName_; }

  Bexa::Ip6Addr const& groupAddr() const { return groupAddr_; }
  // Group, source and interface are single fields that both kinds of request share. Filling them
  // for a new request overwrites what the previous one named.
  void groupAddrIs(Bexa::Ip6Addr const& value) { set<"groupAddr">(value); }

  Bexa::Ip6Addr const& sourceAddr() const { return sourceAddr_; }
  void sourceAddrIs(Bexa::Ip6Addr const& value) { set<"sourceAddr">(value); }

  Bexa::IntfId intfId() const { return intfId_; }
  void intfIdIs(Bexa::IntfId value) { set<"intfId">(value); }

  double clearMembershipRequestTime() const { return clearMembershipRequestTime_; }
  // Each field is set by a call of its own, so a request is not written in one step. Set the time
  // after the group, source and interface, so that code acting on the time finds them already in
  // place.
  void clearMembershipRequestTimeIs(double value) { set<"clearMembershipRequestTime">(value); }

  double clearStatsRequestTime() const { return clearStatsRequestTime_; }
  // Kept apart from the membership time, so asking to clear statistics does not look like a
  // request to clear membership.
  void clearStatsRequestTimeIs(double value) { set<"clearStatsRequestTime">(value); }

private:
  L3::VrfName const vrfName_;
  Bexa::Ip6Addr groupAddr_;
  Bexa::Ip6Addr sourceAddr_;
  Bexa::IntfId intfId_;
  // Both times start at 0.0, so a fresh object carries no request. A reader has to rule out that
  // value before comparing it with other times.
  double clearMembershipRequestTime_ = 0.0;
  double clearStatsRequestTime_ = 0.0;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 258, &VrfClearConfig::vrfName_},
      Zet::Value{"groupAddr", 259, &VrfClearConfig::groupAddr_, &NotifieeConst::onGroupAddr},
      Zet::Value{"sourceAddr", 260, &VrfClearConfig::sourceAddr_, &NotifieeConst::onSourceAddr},
      Zet::Value{"intfId", 261, &VrfClearConfig::intfId_, &NotifieeConst::onIntfId},
      Zet::Value{"clearMembershipRequestTime", 262, &VrfClearConfig::clearMembershipRequestTime_,
                 &NotifieeConst::onClearMembershipRequestTime},
      Zet::Value{"clearStatsRequestTime", 263, &VrfClearConfig::clearStatsRequestTime_,
                 &NotifieeConst::onClearStatsRequestTime},
  };
};

inline Zet::Ptr<VrfClearConfig> vrfClearConfigFactory(L3::VrfName const& vrfName) {
  return Zet::allocate<VrfClearConfig>(vrfName);
}

} // namespace Routing::Mld
