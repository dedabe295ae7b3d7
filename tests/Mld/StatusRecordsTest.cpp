// SPDX-License-Identifier: Apache-2.0
#include <Gmp/Membership.h>
#include <Mld/MldGlarnStatus/MembershipRecords.h>
#include <Mld/MldGlarnStatus/StatisticsRecords.h>
#include <Zet/GenericValue.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

namespace Routing::Mld::Glarn {
namespace {

using Bexa::IntfId;
using Bexa::Ip6Addr;
using Gmp::Glarn::FilterMode;
using testing::HasSubstr;
using testing::ThrowsMessage;
using Zet::AttributeOp;
using Zet::unwrap;
using Zet::wrap;

// Checks the MLD status records as plain values: their bytes, equality, order, hash and text, and
// the reflection that reads, sets and builds them. The helpers build sample records with known
// fields, and expectText takes a record to text and back. The typed suite casts records to and
// from raw bytes, so it depends on their exact layout. Samples are built anew on each call, so one
// test does not change what another sees.
SourceKey sourceKey(char const* intf, char const* group, char const* source) {
  return {IntfId(intf), Ip6Addr(group), Ip6Addr(source)};
}

// Sets include because an untouched record holds exclude, as the Source text below shows. A change
// here has to be matched in groupText.
Group someGroup() {
  Group group({IntfId("eth1"), Ip6Addr("ff3e::1")});
  group.filterModeIs(FilterMode::include);
  group.creationTimeIs(0.1);
  group.expiryTimeIs(INFINITY);
  group.lastReporterIs(Ip6Addr("fe80::2"));
  group.compatibilityVersionIs(version2);
  return group;
}

// The numbers all differ, so two swapped attributes would show in the text. The reflection test
// also calculates with robustness 3, query interval 10 and response interval 4.
QuerierStatisticsRecord someQuerier() {
  QuerierStatisticsRecord querier(IntfId("vlan7"));
  querier.stateIs(Mld::QuerierStatus::querierStateNonQuerier);
  querier.querierVersionIs(version1);
  querier.creationTimeIs(1.5);
  querier.electedQuerierAddrIs(Ip6Addr("fe80::1"));
  querier.robustnessIs(3);
  querier.queryIntervalIs(10);
  querier.queryResponseIntervalIs(4);
  querier.startupQueryIntervalIs(2.5);
  querier.generalQueryExpiryTimeIs(100);
  querier.otherQuerierExpiryTimeIs(200);
  return querier;
}

// Spells the interface ethernet1 although someGroup passes eth1: the text holds the long name, and
// parsing it must give an equal key.
constexpr char const* groupText =
    "Value('Routing::Mld::Glarn::Group', ** {'key': Value('Routing::Mld::Glarn::GroupKey', ** "
    "{'intfId': ethernet1, 'groupAddr': ff3e::1}), 'filterMode': include, 'creationTime': 0.1, "
    "'expiryTime': inf, 'lastReporter': fe80::2, 'compatibilityVersion': version2})";

// Works only for records that equal themselves; one with a NaN time would fail the second check.
template <class Record>
void expectText(Record const& record, char const* text) {
  EXPECT_EQ(valueToStrep(record), text);
  EXPECT_EQ(Zet::strepToValue<Record>(text), record);
}

template <class Record>
class EveryRecord : public testing::Test {};
using Records = testing::Types<GroupKey, SourceKey, Group, Source, PacketStatisticsRecord,
                               QuerierStatisticsRecord, Gmp::Glarn::Membership>;
TYPED_TEST_SUITE(EveryRecord, Records);

TYPED_TEST(EveryRecord, TheDefaultIsAllZeroAndReadsBackFromItsText) {
  using Bytes = std::array<char, sizeof(TypeParam)>;
  // The cast compiles only for trivially copyable records, and a member with a non-zero initial
  // value fails here.
  EXPECT_EQ(std::bit_cast<Bytes>(TypeParam()), Bytes());
  EXPECT_TRUE(!Zet::strepToValue<TypeParam>(valueToStrep(TypeParam())));
}

// A field that is missing from the table would be neither compared nor printed.
TYPED_TEST(EveryRecord, EveryByteCountsInEquality) {
  // Each pass sets one byte to 1 and leaves the rest zero. In a double even the lowest byte gives
  // a tiny non-zero number, so this holds for times too. A padding byte would also fail, so the
  // records must have no gaps.
  for (std::size_t i = 0; i < sizeof(TypeParam); ++i) {
    std::array<char, sizeof(TypeParam)> bytes{};
    bytes[i] = 1;
    auto const record = std::bit_cast<TypeParam>(bytes);
    EXPECT_NE(record, TypeParam()) << "byte " << i;
    EXPECT_FALSE(!record) << "byte " << i;
  }
}

// Equality cannot compare bytes: -0.0 has its sign bit set yet equals 0, and a NaN differs from
// its own copy.
TEST(StatusRecords, TimesCompareAsNumbers) {
  Source source;
  source.creationTimeIs(-0.0);
  EXPECT_TRUE(!source);
  source.creationTimeIs(NAN);
  EXPECT_NE(source, Source(source));
}

TEST(StatusRecords, KeysOrderByInterfaceThenGroupThenSourceAndHashByExclusiveOr) {
  // Listed in ascending order. The third key has a lower source than the first two but a higher
  // group; the fourth has the lowest group and source but a higher interface. Placing eth10 after
  // eth2 shows that interfaces order by number, not by spelling.
  std::array const keys{sourceKey("eth2", "ff3e::1", "::8"), sourceKey("eth2", "ff3e::1", "::9"),
                        sourceKey("eth2", "ff3e::2", "::1"), sourceKey("eth10", "ff02::1", "::")};
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = 0; j < keys.size(); ++j)
      EXPECT_EQ(keys[i] <=> keys[j], i <=> j);

  GroupKey const group(keys[0].intfId(), keys[0].groupAddr());
  EXPECT_LT(group, GroupKey(keys[3].intfId(), keys[3].groupAddr()));
  EXPECT_EQ(group.hash(), IntfId("eth2").hash() ^ Ip6Addr("ff3e::1").hash());
  EXPECT_EQ(keys[0].hash(), group.hash() ^ Ip6Addr("::8").hash());
  EXPECT_EQ(group.pretty(), "Intf: ethernet2, Group: ff3e::1");
  EXPECT_EQ(keys[0].pretty(), "Intf: ethernet2, Group: ff3e::1, Source: ::8");
}

TEST(StatusRecords, TheTextListsTheStoredAttributesAndReadsBack) {
  expectText(someGroup(), groupText);

  // The filter mode is left unset, so the text shows the default.
  Source source(sourceKey("bond1", "ff3e::1", "2001:db8::1"));
  source.creationTimeIs(1);
  source.expiryTimeIs(2);
  expectText(source, "Value('Routing::Mld::Glarn::Source', ** {'key': "
                     "Value('Routing::Mld::Glarn::SourceKey', ** {'intfId': bond1, 'groupAddr': "
                     "ff3e::1, 'sourceAddr': 2001:db8::1}), 'filterMode': exclude, "
                     "'creationTime': 1, 'expiryTime': 2})");

  expectText(someQuerier(),
             "Value('Routing::Mld::Glarn::QuerierStatisticsRecord', ** {'key': vlan7, 'state': "
             "querierStateNonQuerier, 'querierVersion': version1, 'creationTime': 1.5, "
             "'electedQuerierAddr': fe80::1, 'robustness': 3, 'queryInterval': 10, "
             "'queryResponseInterval': 4, 'startupQueryInterval': 2.5, 'generalQueryExpiryTime': "
             "100, 'otherQuerierExpiryTime': 200})");

  // The two leading zero words fill the key, which prints as nothing, and the next sixteen number
  // the counters 1 to 16, so a swapped counter shows. The cast also requires a record of exactly
  // 18 * 4 = 72 bytes.
  std::array<std::uint32_t, 18> const words{0, 0, 1,  2,  3,  4,  5,  6,  7,
                                            8, 9, 10, 11, 12, 13, 14, 15, 16};
  expectText(std::bit_cast<PacketStatisticsRecord>(words),
             "Value('Routing::Mld::Glarn::PacketStatisticsRecord', ** {'key': , "
             "'v1GeneralQueriesSent': 1, 'v1GSQueriesSent': 2, 'v2GeneralQueriesSent': 3, "
             "'v2GSQueriesSent': 4, 'v2GSSQueriesSent': 5, 'v1GeneralQueriesReceived': 6, "
             "'v1GSQueriesReceived': 7, 'v2GeneralQueriesReceived': 8, 'v2GSQueriesReceived': 9, "
             "'v2GSSQueriesReceived': 10, 'v1ReportsReceived': 11, 'v2ReportsReceived': 12, "
             "'v1DonesReceived': 13, 'errorPacketsReceived': 14, 'otherPacketsReceived': 15, "
             "'mcastBoundaryPktsReceived': 16})");
}

TEST(StatusRecords, TheParserAcceptsNothingElseAndNamesTheAttribute) {
  struct Case {
    std::string_view from, to, message;
  };
  // Each case expects only part of the message. Nested attributes are named from the outside in,
  // and the case with an empty replacement drops an attribute altogether.
  for (auto const& [from, to, message] : {
           Case{"Glarn::Group'", "Glarn::Source'", "expected \"Value("},
           Case{"ethernet1", "wlan0", "attribute 'key': attribute 'intfId': \"wlan0\""},
           Case{"include", "both", "attribute 'filterMode'"},
           Case{"version2", "version3", "attribute 'compatibilityVersion'"},
           Case{"'creationTime': 0.1, ", "", "expected \", 'creationTime': \""},
           Case{"})", ", 'more': 1})", "expected \"})\""},
           Case{"})", "}) ", "after the value"},
       }) {
    // From the end, so that the cases hold whatever field comes last.
    std::string text = groupText;
    // The searched text must occur in groupText, or rfind returns npos and replace throws
    // std::out_of_range.
    text.replace(text.rfind(from), from.size(), to);
    EXPECT_THAT([&] { Group::_zetType.parse(text); },
                ThrowsMessage<Zet::RangeException>(HasSubstr(std::string(message))));
  }
  // Shortens before parsing, so the first text tried lacks just the final parenthesis and the last
  // one is empty.
  for (std::string_view text = groupText; !text.empty();) {
    text.remove_suffix(1);
    EXPECT_THROW(Group::_zetType.parse(text), Zet::RangeException) << text;
  }
}

TEST(StatusRecords, ReflectionReadsEveryAttributeAndSetsOnlyTheStoredOnes) {
  Zet::Generic const querier = wrap(someQuerier());
  // Ids 11 to 13 are calculated: 34 is 3 * 10 + 4, and 32 is 3 * 10 + 4 / 2.
  EXPECT_EQ(unwrap<double>(querier->get(11)), 34);
  EXPECT_EQ(unwrap<double>(querier->get(12)), 32);
  EXPECT_EQ(unwrap<double>(querier->get(13)), 34);

  // Changes the wrapped record in place, so the next unwrap gives 7 instead of 100.
  querier->set(14, {wrap(7.0)});
  EXPECT_EQ(unwrap<QuerierStatisticsRecord>(querier).generalQueryExpiryTime(), 7);
  // Attribute 2 is the key, which cannot be changed through reflection.
  EXPECT_THROW(querier->set(2, {wrap(IntfId())}), Zet::OpNotSupportedException);
  EXPECT_THROW(querier->set(11, {wrap(7.0)}), Zet::OpNotSupportedException);

  for (Zet::ZetType const* type :
       {&GroupKey::_zetType, &SourceKey::_zetType, &Group::_zetType, &Source::_zetType,
        &PacketStatisticsRecord::_zetType, &QuerierStatisticsRecord::_zetType}) {
    // Ids rise by one from 2 in table order, so inserting an attribute shifts the ids after it,
    // including those used above.
    Zet::AttributeId id = 2;
    for (Zet::Attribute const& attribute : type->attributes)
      EXPECT_EQ(attribute.id, id++) << type->name << " " << attribute.name;
  }
}

TEST(StatusRecords, ReflectionConstructsFromKeysAndOrdersAndHashesOnlyKeys) {
  auto const holds = [](Zet::Generic const& a, AttributeOp::Code code, Zet::Generic const& b = {}) {
    return unwrap<bool>(a->apply({nullptr, code}, b));
  };
  Zet::Generic const key =
      GroupKey::_zetType.construct({wrap(IntfId("eth1")), wrap(Ip6Addr("ff3e::1"))});
  Zet::Generic const group = Group::_zetType.construct({key});
  // A null pointer gives an empty generic that still answers equal and isEmpty.
  Zet::Generic const none = Group::_zetType.FromVoidPointer(nullptr, false);

  // Construction takes only the key, so the other fields keep their defaults.
  EXPECT_TRUE(holds(group, AttributeOp::equal, wrap(Group(someGroup().key()))));
  EXPECT_FALSE(holds(group, AttributeOp::equal, none));
  EXPECT_TRUE(holds(none, AttributeOp::isEmpty));
  EXPECT_FALSE(holds(group, AttributeOp::isEmpty));
  EXPECT_TRUE(holds(wrap(GroupKey()), AttributeOp::less, key));
  EXPECT_THROW(holds(none, AttributeOp::less, group), Zet::OpNotSupportedException);
  EXPECT_EQ(key->hash(), someGroup().key().hash());
  EXPECT_THROW(group->hash(), Zet::Exception);
  EXPECT_THROW(unwrap<Source>(group), Zet::TypeException);
}

} // namespace
} // namespace Routing::Mld::Glarn
