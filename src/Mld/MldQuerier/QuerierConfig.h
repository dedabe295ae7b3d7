// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldQuerier/MldVersion.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The configured querier parameters of one interface, under their names in RFC 3810. Intervals are
/// in seconds. No value is checked against a range.
class QuerierConfig final : public Zet::Object<QuerierConfig, Zet::NamedEntity> {
public:
  // The handlers have empty bodies, so a subclass overrides only those it needs. They are told
  // which attribute is concerned but not its value, which has to be read from the configuration.
  // The Zet::Value rows in attributes point to these methods, and a call through such a pointer
  // still reaches the override.
  class NotifieeConst : public Zet::Reactor<QuerierConfig> {
  public:
    virtual void onRobustness() {}
    virtual void onQueryInterval() {}
    virtual void onQueryResponseInterval() {}
    virtual void onStartupQueryInterval() {}
    virtual void onStartupQueryCount() {}
    virtual void onLastListenerQueryInterval() {}
    virtual void onQuerierVersion() {}
    virtual void onLastListenerQueryCount() {}
    virtual void onAddRandomDelayToTimer() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  // Defined in Adapters.h. Code that uses the class itself must include that header.
  class ZetNboAttrLogSa;

  explicit QuerierConfig(Zet::Name name) : Object(std::move(name)) {}

  std::uint32_t robustness() const { return robustness_; }
  // The setters go through set with the attribute's name, whose row links the field to its
  // handler. Assigning the field directly would bypass that link.
  void robustnessIs(std::uint32_t value) { set<"robustness">(value); }
  static constexpr std::uint32_t robustnessDefault() { return 2; }

  double queryInterval() const { return queryInterval_; }
  void queryIntervalIs(double value) { set<"queryInterval">(value); }
  static constexpr double queryIntervalDefault() { return 125.0; }

  double queryResponseInterval() const { return queryResponseInterval_; }
  void queryResponseIntervalIs(double value) { set<"queryResponseInterval">(value); }
  static constexpr double queryResponseIntervalDefault() { return 10.0; }

  double startupQueryInterval() const { return startupQueryInterval_; }
  void startupQueryIntervalIs(double value) { set<"startupQueryInterval">(value); }
  // A fixed zero that is not computed from queryInterval, so it stays 0 when that interval
  // changes.
  static constexpr double startupQueryIntervalDefault() { return 0.0; }

  /// The default of each count follows `robustness`; the count itself does not.
  std::uint32_t startupQueryCount() const { return startupQueryCount_; }
  void startupQueryCountIs(std::uint32_t value) { set<"startupQueryCount">(value); }
  // Reads the current robustness. After robustnessIs(3) this returns 3, while startupQueryCount()
  // stays at 2 until it is set.
  std::uint32_t startupQueryCountDefault() const { return robustness_; }

  double lastListenerQueryInterval() const { return lastListenerQueryInterval_; }
  void lastListenerQueryIntervalIs(double value) { set<"lastListenerQueryInterval">(value); }
  static constexpr double lastListenerQueryIntervalDefault() { return 1.0; }

  MldVersion querierVersion() const { return querierVersion_; }
  void querierVersionIs(MldVersion value) { set<"querierVersion">(value); }
  static constexpr MldVersion querierVersionDefault() { return version2; }

  std::uint32_t lastListenerQueryCount() const { return lastListenerQueryCount_; }
  void lastListenerQueryCountIs(std::uint32_t value) { set<"lastListenerQueryCount">(value); }
  std::uint32_t lastListenerQueryCountDefault() const { return robustness_; }

  // Worked out on each call, so it can't go stale. With the initial values it is 2 * 1.0 = 2
  // seconds, and a count of 0 gives 0. It has no handler of its own: an observer must watch both
  // the count and the interval.
  double lastListenerQueryTime() const {
    return lastListenerQueryCount_ * lastListenerQueryInterval_;
  }

  bool addRandomDelayToTimer() const { return addRandomDelayToTimer_; }
  void addRandomDelayToTimerIs(bool value) { set<"addRandomDelayToTimer">(value); }

private:
  std::uint32_t robustness_ = robustnessDefault();
  double queryInterval_ = queryIntervalDefault();
  double queryResponseInterval_ = queryResponseIntervalDefault();
  double startupQueryInterval_ = startupQueryIntervalDefault();
  // Starts from the constant robustnessDefault(), as does lastListenerQueryCount_, so both counts
  // begin at 2. Later changes to robustness_ don't reach them.
  std::uint32_t startupQueryCount_ = robustnessDefault();
  double lastListenerQueryInterval_ = lastListenerQueryIntervalDefault();
  MldVersion querierVersion_ = querierVersionDefault();
  std::uint32_t lastListenerQueryCount_ = robustnessDefault();
  bool addRandomDelayToTimer_ = false;

public:
  static Zet::ZetType const _zetType;
  // Value rows join a stored field to its handler, while Constant and Derived rows name only a
  // getter. The two Alias rows pair a count's default with robustnessIs, because that default is
  // robustness_ itself and has no field. Changing robustness thus moves both defaults together.
  // The numbers 258 to 275 are used once each, and a new row needs its own.
  static constexpr Zet::Rows attributes{
      Zet::Value{"robustness", 258, &QuerierConfig::robustness_, &NotifieeConst::onRobustness},
      Zet::Constant{"robustnessDefault", 259, &QuerierConfig::robustnessDefault},
      Zet::Value{"queryInterval", 260, &QuerierConfig::queryInterval_,
                 &NotifieeConst::onQueryInterval},
      Zet::Constant{"queryIntervalDefault", 261, &QuerierConfig::queryIntervalDefault},
      Zet::Value{"queryResponseInterval", 262, &QuerierConfig::queryResponseInterval_,
                 &NotifieeConst::onQueryResponseInterval},
      Zet::Constant{"queryResponseIntervalDefault", 263,
                    &QuerierConfig::queryResponseIntervalDefault},
      Zet::Value{"startupQueryInterval", 264, &QuerierConfig::startupQueryInterval_,
                 &NotifieeConst::onStartupQueryInterval},
      Zet::Constant{"startupQueryIntervalDefault", 265,
                    &QuerierConfig::startupQueryIntervalDefault},
      Zet::Value{"startupQueryCount", 266, &QuerierConfig::startupQueryCount_,
                 &NotifieeConst::onStartupQueryCount},
      Zet::Alias{"startupQueryCountDefault", 267, &QuerierConfig::startupQueryCountDefault,
                 &QuerierConfig::robustnessIs},
      Zet::Value{"lastListenerQueryInterval", 268, &QuerierConfig::lastListenerQueryInterval_,
                 &NotifieeConst::onLastListenerQueryInterval},
      Zet::Constant{"lastListenerQueryIntervalDefault", 269,
                    &QuerierConfig::lastListenerQueryIntervalDefault},
      Zet::Value{"querierVersion", 270, &QuerierConfig::querierVersion_,
                 &NotifieeConst::onQuerierVersion},
      Zet::Constant{"querierVersionDefault", 271, &QuerierConfig::querierVersionDefault},
      Zet::Value{"lastListenerQueryCount", 272, &QuerierConfig::lastListenerQueryCount_,
                 &NotifieeConst::onLastListenerQueryCount},
      Zet::Alias{"lastListenerQueryCountDefault", 273,
                 &QuerierConfig::lastListenerQueryCountDefault, &QuerierConfig::robustnessIs},
      Zet::Derived{"lastListenerQueryTime", 274, &QuerierConfig::lastListenerQueryTime},
      Zet::Value{"addRandomDelayToTimer", 275, &QuerierConfig::addRandomDelayToTimer_,
                 &NotifieeConst::onAddRandomDelayToTimer},
  };
};

// Besides being called directly, this function is a template argument of describe in
// MldQuerier.cpp, so a change to its signature affects that file as well. It is inline because
// several source files may include the header.
inline Zet::Ptr<QuerierConfig> querierConfigFactory(Zet::Name const& name) {
  return Zet::allocate<QuerierConfig>(name);
}

} // namespace Routing::Mld
