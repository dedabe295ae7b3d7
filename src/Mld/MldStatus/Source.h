// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/Ip6Addr.h>
#include <Gmp/FilterMode.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// One source of a group. Its times are the writer's; 0.0 means unset.
class Source final : public Zet::Object<Source> {
public:
  // The address has no callback, since it is fixed for the life of the object.
  class NotifieeConst : public Zet::Reactor<Source> {
  public:
    virtual void onCreationTime() {}
    virtual void onExpiryTime() {}
    virtual void onFilterMode() {}
  };

  // A new source is in include mode with both times unset, until the writer sets them one by one.
  // A reactor may therefore see a creation time before the expiry time that goes with it.
  explicit Source(Bexa::Ip6Addr const& sourceAddr) : sourceAddr_(sourceAddr) {}

  Bexa::Ip6Addr const& sourceAddr() const { return sourceAddr_; }

  double creationTime() const { return creationTime_; }
  void creationTimeIs(double value) { set<"creationTime">(value); }

  double expiryTime() const { return expiryTime_; }
  void expiryTimeIs(double value) { set<"expiryTime">(value); }

  Gmp::Glarn::FilterMode filterMode() const { return filterMode_; }
  void filterModeIs(Gmp::Glarn::FilterMode value) { set<"filterMode">(value); }
  // Derived from `filterMode_` on each call, so it cannot go stale. Its row names no callback;
  // watch `onFilterMode` instead.
  Zet::String filterModeString() const { return valueToStrep(filterMode_); }

private:
  Bexa::Ip6Addr const sourceAddr_;
  double creationTime_ = 0.0;
  // Nothing in this class compares it with a clock: a source whose time has passed stays until its
  // holder removes it.
  double expiryTime_ = 0.0;
  Gmp::Glarn::FilterMode filterMode_ = Gmp::Glarn::FilterMode::include;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"sourceAddr", 130, &Source::sourceAddr_},
      Zet::Value{"creationTime", 131, &Source::creationTime_, &NotifieeConst::onCreationTime},
      Zet::Value{"expiryTime", 132, &Source::expiryTime_, &NotifieeConst::onExpiryTime},
      Zet::Value{"filterMode", 133, &Source::filterMode_, &NotifieeConst::onFilterMode},
      Zet::Derived{"filterModeString", 134, &Source::filterModeString},
  };
};

inline Zet::Ptr<Source> sourceFactory(Bexa::Ip6Addr const& sourceAddr) {
  return Zet::allocate<Source>(sourceAddr);
}

} // namespace Routing::Mld
