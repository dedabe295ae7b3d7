// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/Ip6Addr.h>
#include <Mld/MldQuerier/MldVersion.h>
#include <Zet/Clock.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// What the querier of one interface is doing. It only stores and derives: whoever runs the querier
/// writes the values, in any order. Intervals are in seconds, and times are those of `Zet::now`.
///
/// The counters wrap. In their names GS is group-specific and GSS group-and-source-specific.
class QuerierStatus final : public Zet::Object<QuerierStatus> {
public:
  // The table in `zetEnumerators` below repeats these three names by hand, so an enumerator added
  // here needs a row there too. No order of states is enforced: `stateIs` accepts a move from any
  // state to any other, and the object starts in `querierStateInitial`.
  enum QuerierState : std::uint32_t {
    querierStateInitial = 0,
    querierStateQuerier = 1,
    querierStateNonQuerier = 2,
  };
  static constexpr Zet::EnumInstance<QuerierState> QuerierStateInstance{};

  // Callbacks for the stored values, with empty bodies so that a reactor overrides just those it
  // needs. The derived values have none: to follow `mali`, a reactor has to override
  // `onRobustness`, `onQueryInterval` and `onQueryResponseInterval` and read `mali` again in each.
  class NotifieeConst : public Zet::Reactor<QuerierStatus> {
  public:
    virtual void onState() {}
    virtual void onQuerierVersion() {}
    virtual void onCreationTime() {}
    virtual void onElectedQuerierAddr() {}
    virtual void onRobustness() {}
    virtual void onQueryInterval() {}
    virtual void onQueryResponseInterval() {}
    virtual void onStartupQueryInterval() {}
    virtual void onGeneralQueryExpiryTime() {}
    virtual void onOtherQuerierExpiryTime() {}
    virtual void onV1GeneralQueriesSent() {}
    virtual void onV1GSQueriesSent() {}
    virtual void onV2GeneralQueriesSent() {}
    virtual void onV2GSQueriesSent() {}
    virtual void onV2GSSQueriesSent() {}
    virtual void onV1GeneralQueriesReceived() {}
    virtual void onV1GSQueriesReceived() {}
    virtual void onV2GeneralQueriesReceived() {}
    virtual void onV2GSQueriesReceived() {}
    virtual void onV2GSSQueriesReceived() {}
    virtual void onV1ReportsReceived() {}
    virtual void onV2ReportsReceived() {}
    virtual void onV1DonesReceived() {}
    virtual void onErrorPacketsReceived() {}
    virtual void onOtherPacketsReceived() {}
    virtual void onMcastBoundaryPktsReceived() {}
  };

  QuerierState state() const { return state_; }
  // The setters here go through the base class by attribute name, and that string has to match a
  // row of `attributes`, which ties the field to its callback. Assigning `state_ = value` directly
  // would go past that path.
  void stateIs(QuerierState value) { set<"state">(value); }

  MldVersion querierVersion() const { return querierVersion_; }
  void querierVersionIs(MldVersion value) { set<"querierVersion">(value); }
  static constexpr MldVersion querierVersionDefault() { return versionUnknown; }

  // Starts as the clock reading at construction, not as 0.0 like the two expiry times below. It
  // does not move when the state changes; a writer that wants the time of a later event has to set
  // it.
  double creationTime() const { return creationTime_; }
  void creationTimeIs(double value) { set<"creationTime">(value); }

  // The reference is to the live field, so a later `electedQuerierAddrIs` changes what a holder of
  // it sees. Copy the address first if old and new are to be compared.
  Bexa::Ip6Addr const& electedQuerierAddr() const { return electedQuerierAddr_; }
  void electedQuerierAddrIs(Bexa::Ip6Addr const& value) { set<"electedQuerierAddr">(value); }

  std::uint32_t robustness() const { return robustness_; }
  // No range is enforced. The value multiplies the query interval in the timeouts below, so 0
  // leaves just the response part: with the other defaults, `mali` falls from 260 to 10 seconds
  // and `otherQuerierPresentTimeout` from 255 to 5.
  void robustnessIs(std::uint32_t value) { set<"robustness">(value); }
  static constexpr std::uint32_t robustnessDefault() { return 2; }

  double queryInterval() const { return queryInterval_; }
  // One write here shifts four derived values at once, as they are computed on each read. Going
  // from 125 to 60 seconds with the other defaults kept gives a `mali` of 130, an
  // `olderHostPresentTimeout` of 130, an `otherQuerierPresentTimeout` of 125 and a
  // `startupQueryIntervalDefault` of 15.
  void queryIntervalIs(double value) { set<"queryInterval">(value); }
  static constexpr double queryIntervalDefault() { return 125.0; }

  double queryResponseInterval() const { return queryResponseInterval_; }
  // Counts in full in `mali` but by half in `otherQuerierPresentTimeout`, so raising it from 10 to
  // 20 seconds adds 10 to the first and 5 to the second. It is not checked against
  // `queryInterval`.
  void queryResponseIntervalIs(double value) { set<"queryResponseInterval">(value); }
  static constexpr double queryResponseIntervalDefault() { return 10.0; }

  /// The default follows `queryInterval`; the interval itself does not.
  double startupQueryInterval() const { return startupQueryInterval_; }
  void startupQueryIntervalIs(double value) { set<"startupQueryInterval">(value); }
  // Not static, unlike the other defaults, because it reads the current `queryInterval_`: 0.25 *
  // 125 = 31.25 seconds at first. After `queryIntervalIs(60)` it returns 15, while
  // `startupQueryInterval` stays at 31.25 until someone writes it.
  double startupQueryIntervalDefault() const { return 0.25 * queryInterval_; }

  /// The multicast address listening interval.
  double mali() const { return robustness_ * queryInterval_ + queryResponseInterval_; }
  // A duration, not a point in time: 2 * 125 + 0.5 * 10 = 255 seconds with the defaults, 5 less
  // than `mali`. The product is taken in double, so a large robustness cannot wrap it as it would
  // in 32-bit arithmetic.
  double otherQuerierPresentTimeout() const {
    return robustness_ * queryInterval_ + 0.5 * queryResponseInterval_;
  }
  // Defined as `mali`, 260 seconds with the defaults, so a change to that formula changes this
  // timeout as well.
  double olderHostPresentTimeout() const { return mali(); }

  // A point in time, to be compared with the clock, whereas the intervals above are lengths. It
  // holds 0.0 until it is first written, and no other setter here moves it.
  double generalQueryExpiryTime() const { return generalQueryExpiryTime_; }
  void generalQueryExpiryTimeIs(double value) { set<"generalQueryExpiryTime">(value); }

  double otherQuerierExpiryTime() const { return otherQuerierExpiryTime_; }
  // The writer has to work out the time itself, for instance as now plus
  // `otherQuerierPresentTimeout()`. A later change of robustness or of an interval alters that
  // timeout but leaves a stored expiry as it was.
  void otherQuerierExpiryTimeIs(double value) { set<"otherQuerierExpiryTime">(value); }

  std::uint32_t v1GeneralQueriesSent() const { return v1GeneralQueriesSent_; }
  // Sets an absolute count, for example 0 to start afresh, whereas the `Inc` form adds to what is
  // there. `totalGeneralQueriesSent` is computed from the fields, so it drops at once when either
  // part is reset.
  void v1GeneralQueriesSentIs(std::uint32_t value) { set<"v1GeneralQueriesSent">(value); }
  // Takes the amount to add, so a batch can be counted in one call. The sum is kept modulo 2^32:
  // at 4294967295, adding 1 gives 0. A reader that samples the counter gets the right difference
  // across one wrap by subtracting in `std::uint32_t`.
  std::uint32_t v1GeneralQueriesSentInc(std::uint32_t n) {
    return increment<"v1GeneralQueriesSent">(n);
  }

  std::uint32_t v1GSQueriesSent() const { return v1GSQueriesSent_; }
  void v1GSQueriesSentIs(std::uint32_t value) { set<"v1GSQueriesSent">(value); }
  std::uint32_t v1GSQueriesSentInc(std::uint32_t n) { return increment<"v1GSQueriesSent">(n); }

  std::uint32_t v2GeneralQueriesSent() const { return v2GeneralQueriesSent_; }
  void v2GeneralQueriesSentIs(std::uint32_t value) { set<"v2GeneralQueriesSent">(value); }
  std::uint32_t v2GeneralQueriesSentInc(std::uint32_t n) {
    return increment<"v2GeneralQueriesSent">(n);
  }

  std::uint32_t v2GSQueriesSent() const { return v2GSQueriesSent_; }
  void v2GSQueriesSentIs(std::uint32_t value) { set<"v2GSQueriesSent">(value); }
  std::uint32_t v2GSQueriesSentInc(std::uint32_t n) { return increment<"v2GSQueriesSent">(n); }

  std::uint32_t v2GSSQueriesSent() const { return v2GSSQueriesSent_; }
  void v2GSSQueriesSentIs(std::uint32_t value) { set<"v2GSSQueriesSent">(value); }
  std::uint32_t v2GSSQueriesSentInc(std::uint32_t n) { return increment<"v2GSSQueriesSent">(n); }

  // Adds the general queries of both versions and leaves out the GS and GSS ones. The sum wraps as
  // well and may then be smaller than either part: 4294967290 + 10 gives 4. It has no callback of
  // its own, so watch `onV1GeneralQueriesSent` and `onV2GeneralQueriesSent`.
  std::uint32_t totalGeneralQueriesSent() const {
    return v1GeneralQueriesSent_ + v2GeneralQueriesSent_;
  }

  // The received counters mirror the sent ones, but there is no total over the two versions; a
  // caller has to add them up.
  std::uint32_t v1GeneralQueriesReceived() const { return v1GeneralQueriesReceived_; }
  void v1GeneralQueriesReceivedIs(std::uint32_t value) { set<"v1GeneralQueriesReceived">(value); }
  std::uint32_t v1GeneralQueriesReceivedInc(std::uint32_t n) {
    return increment<"v1GeneralQueriesReceived">(n);
  }

  std::uint32_t v1GSQueriesReceived() const { return v1GSQueriesReceived_; }
  void v1GSQueriesReceivedIs(std::uint32_t value) { set<"v1GSQueriesReceived">(value); }
  std::uint32_t v1GSQueriesReceivedInc(std::uint32_t n) {
    return increment<"v1GSQueriesReceived">(n);
  }

  std::uint32_t v2GeneralQueriesReceived() const { return v2GeneralQueriesReceived_; }
  void v2GeneralQueriesReceivedIs(std::uint32_t value) { set<"v2GeneralQueriesReceived">(value); }
  std::uint32_t v2GeneralQueriesReceivedInc(std::uint32_t n) {
    return increment<"v2GeneralQueriesReceived">(n);
  }

  std::uint32_t v2GSQueriesReceived() const { return v2GSQueriesReceived_; }
  void v2GSQueriesReceivedIs(std::uint32_t value) { set<"v2GSQueriesReceived">(value); }
  std::uint32_t v2GSQueriesReceivedInc(std::uint32_t n) {
    return increment<"v2GSQueriesReceived">(n);
  }

  std::uint32_t v2GSSQueriesReceived() const { return v2GSSQueriesReceived_; }
  void v2GSSQueriesReceivedIs(std::uint32_t value) { set<"v2GSSQueriesReceived">(value); }
  std::uint32_t v2GSSQueriesReceivedInc(std::uint32_t n) {
    return increment<"v2GSSQueriesReceived">(n);
  }

  std::uint32_t v1ReportsReceived() const { return v1ReportsReceived_; }
  void v1ReportsReceivedIs(std::uint32_t value) { set<"v1ReportsReceived">(value); }
  std::uint32_t v1ReportsReceivedInc(std::uint32_t n) { return increment<"v1ReportsReceived">(n); }

  std::uint32_t v2ReportsReceived() const { return v2ReportsReceived_; }
  void v2ReportsReceivedIs(std::uint32_t value) { set<"v2ReportsReceived">(value); }
  std::uint32_t v2ReportsReceivedInc(std::uint32_t n) { return increment<"v2ReportsReceived">(n); }

  std::uint32_t v1DonesReceived() const { return v1DonesReceived_; }
  void v1DonesReceivedIs(std::uint32_t value) { set<"v1DonesReceived">(value); }
  std::uint32_t v1DonesReceivedInc(std::uint32_t n) { return increment<"v1DonesReceived">(n); }

  // The counters are independent of each other: no method here raises two of them. Whether a bad
  // report counts as an error, as a report or as both is therefore up to the caller.
  std::uint32_t errorPacketsReceived() const { return errorPacketsReceived_; }
  void errorPacketsReceivedIs(std::uint32_t value) { set<"errorPacketsReceived">(value); }
  std::uint32_t errorPacketsReceivedInc(std::uint32_t n) {
    return increment<"errorPacketsReceived">(n);
  }

  std::uint32_t otherPacketsReceived() const { return otherPacketsReceived_; }
  void otherPacketsReceivedIs(std::uint32_t value) { set<"otherPacketsReceived">(value); }
  std::uint32_t otherPacketsReceivedInc(std::uint32_t n) {
    return increment<"otherPacketsReceived">(n);
  }

  std::uint32_t mcastBoundaryPktsReceived() const { return mcastBoundaryPktsReceived_; }
  void mcastBoundaryPktsReceivedIs(std::uint32_t value) { set<"mcastBoundaryPktsReceived">(value); }
  std::uint32_t mcastBoundaryPktsReceivedInc(std::uint32_t n) {
    return increment<"mcastBoundaryPktsReceived">(n);
  }

private:
  QuerierState state_ = querierStateInitial;
  MldVersion querierVersion_ = querierVersionDefault();
  double creationTime_ = Zet::ActivityFacility::clock();
  Bexa::Ip6Addr electedQuerierAddr_;
  std::uint32_t robustness_ = robustnessDefault();
  double queryInterval_ = queryIntervalDefault();
  double queryResponseInterval_ = queryResponseIntervalDefault();
  // Has to stay below `queryInterval_`. Members are initialised in the order of their declaration,
  // and this initialiser calls a method that reads that field; placed above it, it would read an
  // indeterminate value.
  double startupQueryInterval_ = startupQueryIntervalDefault();
  double generalQueryExpiryTime_ = 0.0;
  double otherQuerierExpiryTime_ = 0.0;
  std::uint32_t v1GeneralQueriesSent_ = 0;
  std::uint32_t v1GSQueriesSent_ = 0;
  std::uint32_t v2GeneralQueriesSent_ = 0;
  std::uint32_t v2GSQueriesSent_ = 0;
  std::uint32_t v2GSSQueriesSent_ = 0;
  std::uint32_t v1GeneralQueriesReceived_ = 0;
  std::uint32_t v1GSQueriesReceived_ = 0;
  std::uint32_t v2GeneralQueriesReceived_ = 0;
  std::uint32_t v2GSQueriesReceived_ = 0;
  std::uint32_t v2GSSQueriesReceived_ = 0;
  std::uint32_t v1ReportsReceived_ = 0;
  std::uint32_t v2ReportsReceived_ = 0;
  std::uint32_t v1DonesReceived_ = 0;
  std::uint32_t errorPacketsReceived_ = 0;
  std::uint32_t otherPacketsReceived_ = 0;
  std::uint32_t mcastBoundaryPktsReceived_ = 0;

public:
  static Zet::ZetType const _zetType;
  // Ties each name used by `set` and `increment` to its field and callback. `Value` rows are
  // stored and have a callback, `Constant` rows name a static function, and `Derived` rows name a
  // method that computes its result, so neither of these has a callback. The table has to stay
  // below the fields and `NotifieeConst`, since the initialiser of a static member can only name
  // members declared before it. Each number is used once, from 130 to 164 without a gap.
  static constexpr Zet::Rows attributes{
      Zet::Value{"state", 130, &QuerierStatus::state_, &NotifieeConst::onState},
      Zet::Value{"querierVersion", 131, &QuerierStatus::querierVersion_,
                 &NotifieeConst::onQuerierVersion},
      Zet::Constant{"querierVersionDefault", 132, &QuerierStatus::querierVersionDefault},
      Zet::Value{"creationTime", 133, &QuerierStatus::creationTime_,
                 &NotifieeConst::onCreationTime},
      Zet::Value{"electedQuerierAddr", 134, &QuerierStatus::electedQuerierAddr_,
                 &NotifieeConst::onElectedQuerierAddr},
      Zet::Value{"robustness", 135, &QuerierStatus::robustness_, &NotifieeConst::onRobustness},
      Zet::Constant{"robustnessDefault", 136, &QuerierStatus::robustnessDefault},
      Zet::Value{"queryInterval", 137, &QuerierStatus::queryInterval_,
                 &NotifieeConst::onQueryInterval},
      Zet::Constant{"queryIntervalDefault", 138, &QuerierStatus::queryIntervalDefault},
      Zet::Value{"queryResponseInterval", 139, &QuerierStatus::queryResponseInterval_,
                 &NotifieeConst::onQueryResponseInterval},
      Zet::Constant{"queryResponseIntervalDefault", 140,
                    &QuerierStatus::queryResponseIntervalDefault},
      Zet::Value{"startupQueryInterval", 141, &QuerierStatus::startupQueryInterval_,
                 &NotifieeConst::onStartupQueryInterval},
      Zet::Derived{"startupQueryIntervalDefault", 142, &QuerierStatus::startupQueryIntervalDefault},
      Zet::Derived{"mali", 143, &QuerierStatus::mali},
      Zet::Derived{"otherQuerierPresentTimeout", 144, &QuerierStatus::otherQuerierPresentTimeout},
      Zet::Derived{"olderHostPresentTimeout", 145, &QuerierStatus::olderHostPresentTimeout},
      Zet::Value{"generalQueryExpiryTime", 146, &QuerierStatus::generalQueryExpiryTime_,
                 &NotifieeConst::onGeneralQueryExpiryTime},
      Zet::Value{"otherQuerierExpiryTime", 147, &QuerierStatus::otherQuerierExpiryTime_,
                 &NotifieeConst::onOtherQuerierExpiryTime},
      Zet::Value{"v1GeneralQueriesSent", 148, &QuerierStatus::v1GeneralQueriesSent_,
                 &NotifieeConst::onV1GeneralQueriesSent},
      Zet::Value{"v1GSQueriesSent", 149, &QuerierStatus::v1GSQueriesSent_,
                 &NotifieeConst::onV1GSQueriesSent},
      Zet::Value{"v2GeneralQueriesSent", 150, &QuerierStatus::v2GeneralQueriesSent_,
                 &NotifieeConst::onV2GeneralQueriesSent},
      Zet::Value{"v2GSQueriesSent", 151, &QuerierStatus::v2GSQueriesSent_,
                 &NotifieeConst::onV2GSQueriesSent},
      Zet::Value{"v2GSSQueriesSent", 152, &QuerierStatus::v2GSSQueriesSent_,
                 &NotifieeConst::onV2GSSQueriesSent},
      Zet::Derived{"totalGeneralQueriesSent", 153, &QuerierStatus::totalGeneralQueriesSent},
      Zet::Value{"v1GeneralQueriesReceived", 154, &QuerierStatus::v1GeneralQueriesReceived_,
                 &NotifieeConst::onV1GeneralQueriesReceived},
      Zet::Value{"v1GSQueriesReceived", 155, &QuerierStatus::v1GSQueriesReceived_,
                 &NotifieeConst::onV1GSQueriesReceived},
      Zet::Value{"v2GeneralQueriesReceived", 156, &QuerierStatus::v2GeneralQueriesReceived_,
                 &NotifieeConst::onV2GeneralQueriesReceived},
      Zet::Value{"v2GSQueriesReceived", 157, &QuerierStatus::v2GSQueriesReceived_,
                 &NotifieeConst::onV2GSQueriesReceived},
      Zet::Value{"v2GSSQueriesReceived", 158, &QuerierStatus::v2GSSQueriesReceived_,
                 &NotifieeConst::onV2GSSQueriesReceived},
      Zet::Value{"v1ReportsReceived", 159, &QuerierStatus::v1ReportsReceived_,
                 &NotifieeConst::onV1ReportsReceived},
      Zet::Value{"v2ReportsReceived", 160, &QuerierStatus::v2ReportsReceived_,
                 &NotifieeConst::onV2ReportsReceived},
      Zet::Value{"v1DonesReceived", 161, &QuerierStatus::v1DonesReceived_,
                 &NotifieeConst::onV1DonesReceived},
      Zet::Value{"errorPacketsReceived", 162, &QuerierStatus::errorPacketsReceived_,
                 &NotifieeConst::onErrorPacketsReceived},
      Zet::Value{"otherPacketsReceived", 163, &QuerierStatus::otherPacketsReceived_,
                 &NotifieeConst::onOtherPacketsReceived},
      Zet::Value{"mcastBoundaryPktsReceived", 164, &QuerierStatus::mcastBoundaryPktsReceived_,
                 &NotifieeConst::onMcastBoundaryPktsReceived},
  };
};

// The parameter has no name because only its type matters: it selects this overload among the
// `zetEnumerators` functions. Since the enum is nested in a class of this namespace,
// argument-dependent lookup finds the function here.
constexpr auto zetEnumerators(QuerierStatus::QuerierState) {
  return std::to_array<Zet::Enumerator>({
      {"querierStateInitial", QuerierStatus::querierStateInitial},
      {"querierStateQuerier", QuerierStatus::querierStateQuerier},
      {"querierStateNonQuerier", QuerierStatus::querierStateNonQuerier},
  });
}

// Takes no argument because the type has no key; the new object holds the defaults set at its
// fields.
inline Zet::Ptr<QuerierStatus> querierStatusFactory() { return Zet::allocate<QuerierStatus>(); }

} // namespace Routing::Mld
