// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The latest requests to clear membership and statistics on one interface. A time of 0.0 means
/// never.
class IntfClearConfig final : public Zet::Object<IntfClearConfig> {
public:
  // A reactor learns which attribute changed but is given no value, and has to read that from the
  // object.
  class NotifieeConst : public Zet::Reactor<IntfClearConfig> {
  public:
    virtual void onGroupAddr() {}
    virtual void onSourceAddr() {}
    virtual void onClearMembershipRequestTime() {}
    virtual void onClearStatsRequestTime() {}
  };

  explicit IntfClearConfig(Bexa::IntfId intfId) : intfId_(intfId) {}

  Bexa::IntfId intfId() const { return intfId_; }

  Bexa::Ip6Addr const& groupAddr() const { return groupAddr_; }
  // Each setter stands alone, so a reactor to a request time sees whatever addresses are stored at
  // that moment.
  void groupAddrIs(Bexa::Ip6Addr const& value) { set<"groupAddr">(value); }

  Bexa::Ip6Addr const& sourceAddr() const { return sourceAddr_; }
  void sourceAddrIs(Bexa::Ip6Addr const& value) { set<"sourceAddr">(value); }

  double clearMembershipRequestTime() const { return clearMembershipRequestTime_; }
  void clearMembershipRequestTimeIs(double value) { set<"clearMembershipRequestTime">(value); }

  double clearStatsRequestTime() const { return clearStatsRequestTime_; }
  void clearStatsRequestTimeIs(double value) { set<"clearStatsRequestTime">(value); }

private:
  // Fixed at construction: one object serves one interface for its whole life.
  Bexa::IntfId const intfId_;
  Bexa::Ip6Addr groupAddr_;
  Bexa::Ip6Addr sourceAddr_;
  // Starting at 0.0, a new object carries no request until a time is set.
  double clearMembershipRequestTime_ = 0.0;
  double clearStatsRequestTime_ = 0.0;

public:
  static Zet::ZetType const _zetType;
  // Each Value row pairs a field with its callback. Both times are doubles and the callbacks share
  // one signature, so swapping the two callbacks would still compile but report the wrong change.
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 130, &IntfClearConfig::intfId_},
      Zet::Value{"groupAddr", 131, &IntfClearConfig::groupAddr_, &NotifieeConst::onGroupAddr},
      Zet::Value{"sourceAddr", 132, &IntfClearConfig::sourceAddr_, &NotifieeConst::onSourceAddr},
      Zet::Value{"clearMembershipRequestTime", 133, &IntfClearConfig::clearMembershipRequestTime_,
                 &NotifieeConst::onClearMembershipRequestTime},
      Zet::Value{"clearStatsRequestTime", 134, &IntfClearConfig::clearStatsRequestTime_,
                 &NotifieeConst::onClearStatsRequestTime},
  };
};

// Only the interface is needed; the addresses and times start at their defaults.
inline Zet::Ptr<IntfClearConfig> intfClearConfigFactory(Bexa::IntfId intfId) {
  return Zet::allocate<IntfClearConfig>(intfId);
}

} // namespace Routing::Mld
