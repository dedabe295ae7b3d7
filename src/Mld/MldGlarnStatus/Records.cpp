// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldGlarnStatus/MembershipRecords.h>
#include <Mld/MldGlarnStatus/StatisticsRecords.h>
#include <Zet/Reflection.h>

#include <cstddef>

namespace Routing::Mld::Glarn {

/// Writers and readers of different builds share these bytes.
struct RecordLayouts {
  // The key is 8 bytes for the interface and 16 for the group address, 8 + 16 = 24. Checking
  // offsets as well as the size matters because a change can move a field and leave the total as
  // it was.
  static_assert(sizeof(GroupKey) == 24 && alignof(GroupKey) == 4);
  static_assert(offsetof(GroupKey, intfId_) == 0);
  static_assert(offsetof(GroupKey, groupAddr_) == 8);

  // The first 24 bytes are laid out like GroupKey, and the source address follows at 24, which
  // gives 24 + 16 = 40.
  static_assert(sizeof(SourceKey) == 40 && alignof(SourceKey) == 4);
  static_assert(offsetof(SourceKey, intfId_) == 0);
  static_assert(offsetof(SourceKey, groupAddr_) == 8);
  static_assert(offsetof(SourceKey, sourceAddr_) == 24);

  // An alignment of 4 lets the 8-byte times start at 28 and 36, which are not multiples of 8. The
  // record then has no padding: 24 + 4 + 8 + 8 + 16 + 4 = 64.
  static_assert(sizeof(Group) == 64 && alignof(Group) == 4);
  static_assert(offsetof(Group, key_) == 0);
  static_assert(offsetof(Group, filterMode_) == 24);
  static_assert(offsetof(Group, creationTime_) == 28);
  static_assert(offsetof(Group, expiryTime_) == 36);
  static_assert(offsetof(Group, lastReporter_) == 44);
  static_assert(offsetof(Group, compatibilityVersion_) == 60);

  // The longer key moves the filter mode to 40 and the times to 44 and 52, so the record ends at
  // 52 + 8 = 60.
  static_assert(sizeof(Source) == 60 && alignof(Source) == 4);
  static_assert(offsetof(Source, key_) == 0);
  static_assert(offsetof(Source, filterMode_) == 40);
  static_assert(offsetof(Source, creationTime_) == 44);
  static_assert(offsetof(Source, expiryTime_) == 52);

  // After the 8-byte key come sixteen 4-byte counters, 8 + 16 * 4 = 72. Swapping two counters
  // would keep the size at 72, and only the offset checks would stop the build.
  static_assert(sizeof(PacketStatisticsRecord) == 72 && alignof(PacketStatisticsRecord) == 4);
  static_assert(offsetof(PacketStatisticsRecord, key_) == 0);
  static_assert(offsetof(PacketStatisticsRecord, v1GeneralQueriesSent_) == 8);
  static_assert(offsetof(PacketStatisticsRecord, v1GSQueriesSent_) == 12);
  static_assert(offsetof(PacketStatisticsRecord, v2GeneralQueriesSent_) == 16);
  static_assert(offsetof(PacketStatisticsRecord, v2GSQueriesSent_) == 20);
  static_assert(offsetof(PacketStatisticsRecord, v2GSSQueriesSent_) == 24);
  static_assert(offsetof(PacketStatisticsRecord, v1GeneralQueriesReceived_) == 28);
  static_assert(offsetof(PacketStatisticsRecord, v1GSQueriesReceived_) == 32);
  static_assert(offsetof(PacketStatisticsRecord, v2GeneralQueriesReceived_) == 36);
  static_assert(offsetof(PacketStatisticsRecord, v2GSQueriesReceived_) == 40);
  static_assert(offsetof(PacketStatisticsRecord, v2GSSQueriesReceived_) == 44);
  static_assert(offsetof(PacketStatisticsRecord, v1ReportsReceived_) == 48);
  static_assert(offsetof(PacketStatisticsRecord, v2ReportsReceived_) == 52);
  static_assert(offsetof(PacketStatisticsRecord, v1DonesReceived_) == 56);
  static_assert(offsetof(PacketStatisticsRecord, errorPacketsReceived_) == 60);
  static_assert(offsetof(PacketStatisticsRecord, otherPacketsReceived_) == 64);
  static_assert(offsetof(PacketStatisticsRecord, mcastBoundaryPktsReceived_) == 68);

  // The intervals from 44 on are 8 bytes wide but aligned to 4. A member that needed 8-byte
  // alignment could not start at 44 and would push the later fields along, so the size would no
  // longer be 76 + 8 = 84.
  static_assert(sizeof(QuerierStatisticsRecord) == 84 && alignof(QuerierStatisticsRecord) == 4);
  static_assert(offsetof(QuerierStatisticsRecord, key_) == 0);
  static_assert(offsetof(QuerierStatisticsRecord, state_) == 8);
  static_assert(offsetof(QuerierStatisticsRecord, querierVersion_) == 12);
  static_assert(offsetof(QuerierStatisticsRecord, creationTime_) == 16);
  static_assert(offsetof(QuerierStatisticsRecord, electedQuerierAddr_) == 24);
  static_assert(offsetof(QuerierStatisticsRecord, robustness_) == 40);
  static_assert(offsetof(QuerierStatisticsRecord, queryInterval_) == 44);
  static_assert(offsetof(QuerierStatisticsRecord, queryResponseInterval_) == 52);
  static_assert(offsetof(QuerierStatisticsRecord, startupQueryInterval_) == 60);
  static_assert(offsetof(QuerierStatisticsRecord, generalQueryExpiryTime_) == 68);
  static_assert(offsetof(QuerierStatisticsRecord, otherQuerierExpiryTime_) == 76);
};

// The text constructors take the position by mutable reference, so parsing can move the caller's
// iterator, while the end stays fixed. Member initializers run before the constructor body, so
// parse works on fields that already hold their initial values.
GroupKey::GroupKey(TextIterator& at, TextIterator const& end) { parse(at, end); }
SourceKey::SourceKey(TextIterator& at, TextIterator const& end) { parse(at, end); }
Group::Group(TextIterator& at, TextIterator const& end) { parse(at, end); }
Source::Source(TextIterator& at, TextIterator const& end) { parse(at, end); }
PacketStatisticsRecord::PacketStatisticsRecord(TextIterator& at, TextIterator const& end) {
  parse(at, end);
}
QuerierStatisticsRecord::QuerierStatisticsRecord(TextIterator& at, TextIterator const& end) {
  parse(at, end);
}

Zet::String GroupKey::pretty() const {
  return fmt::format("Intf: {}, Group: {}", intfId_, groupAddr_);
}

// The placeholders are filled by position, so the arguments must stay in the order of the labels.
Zet::String SourceKey::pretty() const {
  return fmt::format("Intf: {}, Group: {}, Source: {}", intfId_, groupAddr_, sourceAddr_);
}

// With constinit the build fails if a description can't be computed at compile time. The
// descriptions therefore need no start-up code and can be used by the constructors of static
// objects in other source files.
constinit Zet::ZetType const GroupKey::_zetType = Zet::describeRecord<GroupKey>();
constinit Zet::ZetType const SourceKey::_zetType = Zet::describeRecord<SourceKey>();
constinit Zet::ZetType const Group::_zetType = Zet::describeRecord<Group>();
constinit Zet::ZetType const Source::_zetType = Zet::describeRecord<Source>();
constinit Zet::ZetType const PacketStatisticsRecord::_zetType =
    Zet::describeRecord<PacketStatisticsRecord>();
constinit Zet::ZetType const QuerierStatisticsRecord::_zetType =
    Zet::describeRecord<QuerierStatisticsRecord>();

} // namespace Routing::Mld::Glarn
