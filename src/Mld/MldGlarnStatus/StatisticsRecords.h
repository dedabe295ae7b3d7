// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Mld/MldQuerier/QuerierStatus.h>
#include <ZetGlarn/RecordBase.h>

#include <cstdint>

namespace Routing::Mld::Glarn {

using Orvo::operator<<;

/// The MLD packets of one interface. GS is group-specific, and GSS group-and-source-specific.
class PacketStatisticsRecord : public ZetGlarn::RecordBase<PacketStatisticsRecord> {
public:
  // A default record has zero counters and a default key. No setter for the key exists, so a
  // record for a known interface should start from the constructor that takes one.
  PacketStatisticsRecord() = default;
  // Being explicit, this keeps a bare interface id from turning silently into a record full of
  // zeros.
  explicit PacketStatisticsRecord(Bexa::IntfId const& key) : key_(key) {}
  // Defined in Records.cpp, where it hands both iterators to parse.
  PacketStatisticsRecord(TextIterator& at, TextIterator const& end);

  // The reference points into this record and must not outlive it.
  Bexa::IntfId const& key() const { return key_; }

  std::uint32_t v1GeneralQueriesSent() const { return v1GeneralQueriesSent_; }
  // The setters in this class replace the stored total and do not add to it. To count one more
  // packet, pass the current value plus one. The arithmetic is unsigned and 32 bits wide, so
  // 4294967295 plus one gives 0.
  void v1GeneralQueriesSentIs(std::uint32_t value) { v1GeneralQueriesSent_ = value; }
  std::uint32_t v1GSQueriesSent() const { return v1GSQueriesSent_; }
  void v1GSQueriesSentIs(std::uint32_t value) { v1GSQueriesSent_ = value; }
  std::uint32_t v2GeneralQueriesSent() const { return v2GeneralQueriesSent_; }
  void v2GeneralQueriesSentIs(std::uint32_t value) { v2GeneralQueriesSent_ = value; }
  std::uint32_t v2GSQueriesSent() const { return v2GSQueriesSent_; }
  void v2GSQueriesSentIs(std::uint32_t value) { v2GSQueriesSent_ = value; }
  // Only version 2 has this third kind of query, because MLDv1 can't ask about particular sources.
  // That is why the version 1 counters have no GSS member, in either direction.
  std::uint32_t v2GSSQueriesSent() const { return v2GSSQueriesSent_; }
  void v2GSSQueriesSentIs(std::uint32_t value) { v2GSSQueriesSent_ = value; }
  std::uint32_t v1GeneralQueriesReceived() const { return v1GeneralQueriesReceived_; }
  void v1GeneralQueriesReceivedIs(std::uint32_t value) { v1GeneralQueriesReceived_ = value; }
  std::uint32_t v1GSQueriesReceived() const { return v1GSQueriesReceived_; }
  void v1GSQueriesReceivedIs(std::uint32_t value) { v1GSQueriesReceived_ = value; }
  std::uint32_t v2GeneralQueriesReceived() const { return v2GeneralQueriesReceived_; }
  void v2GeneralQueriesReceivedIs(std::uint32_t value) { v2GeneralQueriesReceived_ = value; }
  std::uint32_t v2GSQueriesReceived() const { return v2GSQueriesReceived_; }
  void v2GSQueriesReceivedIs(std::uint32_t value) { v2GSQueriesReceived_ = value; }
  std::uint32_t v2GSSQueriesReceived() const { return v2GSSQueriesReceived_; }
  void v2GSSQueriesReceivedIs(std::uint32_t value) { v2GSSQueriesReceived_ = value; }
  std::uint32_t v1ReportsReceived() const { return v1ReportsReceived_; }
  void v1ReportsReceivedIs(std::uint32_t value) { v1ReportsReceived_ = value; }
  std::uint32_t v2ReportsReceived() const { return v2ReportsReceived_; }
  void v2ReportsReceivedIs(std::uint32_t value) { v2ReportsReceived_ = value; }
  // There is no version 2 counterpart, since MLDv2 has no Done message: a listener that leaves
  // says so in a version 2 report.
  std::uint32_t v1DonesReceived() const { return v1DonesReceived_; }
  void v1DonesReceivedIs(std::uint32_t value) { v1DonesReceived_ = value; }
  // This counter and the two after it are not split by protocol version.
  std::uint32_t errorPacketsReceived() const { return errorPacketsReceived_; }
  void errorPacketsReceivedIs(std::uint32_t value) { errorPacketsReceived_ = value; }
  std::uint32_t otherPacketsReceived() const { return otherPacketsReceived_; }
  void otherPacketsReceivedIs(std::uint32_t value) { otherPacketsReceived_ = value; }
  std::uint32_t mcastBoundaryPktsReceived() const { return mcastBoundaryPktsReceived_; }
  void mcastBoundaryPktsReceivedIs(std::uint32_t value) { mcastBoundaryPktsReceived_ = value; }

private:
  // The layout checks in Records.cpp apply offsetof to private fields, which only a friend may
  // name.
  friend struct RecordLayouts;

  // The declaration order from here on is the byte layout that Records.cpp asserts. A counter
  // inserted in the middle shifts those behind it by 4 bytes and breaks the build there.
  Bexa::IntfId key_;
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
  // Only declared here. The definition in Records.cpp builds the description from this class.
  static Zet::ZetType const _zetType;
  // Rows tie a name and a number to a member. The key has 2 and the counters have 3 to 18, in
  // declaration order, so v2ReportsReceived has number 14 and lies at byte 52. A new counter needs
  // a field, its accessors, a row with an unused number and a layout check. The table can take
  // pointers to private fields because it is itself a member of the class.
  static constexpr Zet::Rows attributes{
      Zet::Key{"key", 2, &PacketStatisticsRecord::key_},
      ZetGlarn::Field{"v1GeneralQueriesSent", 3, &PacketStatisticsRecord::v1GeneralQueriesSent_},
      ZetGlarn::Field{"v1GSQueriesSent", 4, &PacketStatisticsRecord::v1GSQueriesSent_},
      ZetGlarn::Field{"v2GeneralQueriesSent", 5, &PacketStatisticsRecord::v2GeneralQueriesSent_},
      ZetGlarn::Field{"v2GSQueriesSent", 6, &PacketStatisticsRecord::v2GSQueriesSent_},
      ZetGlarn::Field{"v2GSSQueriesSent", 7, &PacketStatisticsRecord::v2GSSQueriesSent_},
      ZetGlarn::Field{"v1GeneralQueriesReceived", 8,
                      &PacketStatisticsRecord::v1GeneralQueriesReceived_},
      ZetGlarn::Field{"v1GSQueriesReceived", 9, &PacketStatisticsRecord::v1GSQueriesReceived_},
      ZetGlarn::Field{"v2GeneralQueriesReceived", 10,
                      &PacketStatisticsRecord::v2GeneralQueriesReceived_},
      ZetGlarn::Field{"v2GSQueriesReceived", 11, &PacketStatisticsRecord::v2GSQueriesReceived_},
      ZetGlarn::Field{"v2GSSQueriesReceived", 12, &PacketStatisticsRecord::v2GSSQueriesReceived_},
      ZetGlarn::Field{"v1ReportsReceived", 13, &PacketStatisticsRecord::v1ReportsReceived_},
      ZetGlarn::Field{"v2ReportsReceived", 14, &PacketStatisticsRecord::v2ReportsReceived_},
      ZetGlarn::Field{"v1DonesReceived", 15, &PacketStatisticsRecord::v1DonesReceived_},
      ZetGlarn::Field{"errorPacketsReceived", 16, &PacketStatisticsRecord::errorPacketsReceived_},
      ZetGlarn::Field{"otherPacketsReceived", 17, &PacketStatisticsRecord::otherPacketsReceived_},
      ZetGlarn::Field{"mcastBoundaryPktsReceived", 18,
                      &PacketStatisticsRecord::mcastBoundaryPktsReceived_},
  };
};

/// The querier of one interface, with the timers in force. Times and intervals are in seconds.
class QuerierStatisticsRecord : public ZetGlarn::RecordBase<QuerierStatisticsRecord> {
public:
  QuerierStatisticsRecord() = default;
  // Sets just the key. The state, version and robustness start at zero, and the caller fills in
  // the rest through the setters.
  explicit QuerierStatisticsRecord(Bexa::IntfId const& key) : key_(key) {}
  QuerierStatisticsRecord(TextIterator& at, TextIterator const& end);

  Bexa::IntfId const& key() const { return key_; }

  // Stored as given. Changing the state does not touch the elected address or the expiry times, so
  // the writer must keep them consistent.
  Mld::QuerierStatus::QuerierState state() const { return state_; }
  void stateIs(Mld::QuerierStatus::QuerierState value) { state_ = value; }
  MldVersion querierVersion() const { return querierVersion_; }
  void querierVersionIs(MldVersion value) { querierVersion_ = value; }
  // Callers see a plain double, while the field is a PackedDouble. The conversion happens in the
  // accessors, so no reference to the less strictly aligned field is handed out here.
  double creationTime() const { return creationTime_; }
  void creationTimeIs(double value) { creationTime_ = value; }
  // Unlike the times, the address is returned by reference, which is valid only as long as the
  // record is.
  Bexa::Ip6Addr const& electedQuerierAddr() const { return electedQuerierAddr_; }
  void electedQuerierAddrIs(Bexa::Ip6Addr const& value) { electedQuerierAddr_ = value; }
  // This is the multiplier in the derived timeouts below. At 0 the query interval drops out of
  // them, and mali() equals the query response interval.
  std::uint32_t robustness() const { return robustness_; }
  void robustnessIs(std::uint32_t value) { robustness_ = value; }
  double queryInterval() const { return queryInterval_; }
  void queryIntervalIs(double value) { queryInterval_ = value; }
  double queryResponseInterval() const { return queryResponseInterval_; }
  void queryResponseIntervalIs(double value) { queryResponseInterval_ = value; }
  // None of the derived timeouts below uses this interval.
  double startupQueryInterval() const { return startupQueryInterval_; }
  void startupQueryIntervalIs(double value) { startupQueryInterval_ = value; }
  double generalQueryExpiryTime() const { return generalQueryExpiryTime_; }
  void generalQueryExpiryTimeIs(double value) { generalQueryExpiryTime_ = value; }
  // The expiry time is stored and not worked out from otherQuerierPresentTimeout(), so changing an
  // interval or the robustness leaves it as it was.
  double otherQuerierExpiryTime() const { return otherQuerierExpiryTime_; }
  void otherQuerierExpiryTimeIs(double value) { otherQuerierExpiryTime_ = value; }

  /// The multicast address listening interval (RFC 3810, section 9.4).
  double mali() const { return robustness() * queryInterval() + queryResponseInterval(); }
  // Differs from mali() only in taking half the response interval. With robustness 2, a query
  // interval of 125 and a response interval of 10, this gives 2 * 125 + 0.5 * 10 = 255 seconds,
  // where mali() gives 260. The robustness is converted to double before the multiplication, so
  // the product can't wrap as an integer.
  double otherQuerierPresentTimeout() const {
    return robustness() * queryInterval() + 0.5 * queryResponseInterval();
  }
  // RFC 3810 uses the same formula for both values, so a change to mali() changes this one too.
  double olderHostPresentTimeout() const { return mali(); }

private:
  // Gives the offset checks in Records.cpp access to the fields below.
  friend struct RecordLayouts;

  Bexa::IntfId key_;
  // The empty braces set the state to the enumerator of value 0, or to a bare 0 if there is none.
  Mld::QuerierStatus::QuerierState state_{};
  // Starts as versionUnknown, whose value is 0, until the writer sets a version.
  MldVersion querierVersion_{};
  // PackedDouble is used for the times and intervals because a plain double usually needs 8-byte
  // alignment. This one would fit at offset 16, but queryInterval_ starts at 44, and the record as
  // a whole is aligned to 4.
  ZetGlarn::PackedDouble creationTime_;
  Bexa::Ip6Addr electedQuerierAddr_;
  std::uint32_t robustness_ = 0;
  ZetGlarn::PackedDouble queryInterval_;
  ZetGlarn::PackedDouble queryResponseInterval_;
  ZetGlarn::PackedDouble startupQueryInterval_;
  ZetGlarn::PackedDouble generalQueryExpiryTime_;
  ZetGlarn::PackedDouble otherQuerierExpiryTime_;

public:
  static Zet::ZetType const _zetType;
  // The Derived rows 11 to 13 name methods and take up no bytes in the record. So
  // startupQueryInterval (10) and generalQueryExpiryTime (14) are neighbours in memory, at 60 and
  // 68, though their numbers are not. A new stored field must also be added to the layout checks
  // in Records.cpp.
  static constexpr Zet::Rows attributes{
      Zet::Key{"key", 2, &QuerierStatisticsRecord::key_},
      ZetGlarn::Field{"state", 3, &QuerierStatisticsRecord::state_},
      ZetGlarn::Field{"querierVersion", 4, &QuerierStatisticsRecord::querierVersion_},
      ZetGlarn::Field{"creationTime", 5, &QuerierStatisticsRecord::creationTime_},
      ZetGlarn::Field{"electedQuerierAddr", 6, &QuerierStatisticsRecord::electedQuerierAddr_},
      ZetGlarn::Field{"robustness", 7, &QuerierStatisticsRecord::robustness_},
      ZetGlarn::Field{"queryInterval", 8, &QuerierStatisticsRecord::queryInterval_},
      ZetGlarn::Field{"queryResponseInterval", 9, &QuerierStatisticsRecord::queryResponseInterval_},
      ZetGlarn::Field{"startupQueryInterval", 10, &QuerierStatisticsRecord::startupQueryInterval_},
      Zet::Derived{"mali", 11, &QuerierStatisticsRecord::mali},
      Zet::Derived{"otherQuerierPresentTimeout", 12,
                   &QuerierStatisticsRecord::otherQuerierPresentTimeout},
      Zet::Derived{"olderHostPresentTimeout", 13,
                   &QuerierStatisticsRecord::olderHostPresentTimeout},
      ZetGlarn::Field{"generalQueryExpiryTime", 14,
                      &QuerierStatisticsRecord::generalQueryExpiryTime_},
      ZetGlarn::Field{"otherQuerierExpiryTime", 15,
                      &QuerierStatisticsRecord::otherQuerierExpiryTime_},
  };
};

} // namespace Routing::Mld::Glarn
