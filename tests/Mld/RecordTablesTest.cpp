// SPDX-License-Identifier: Apache-2.0
// The table's writer over the four records that MLD publishes.

#include <Grace/Tails.h>
#include <Mld/MldGlarnStatus/MembershipRecords.h>
#include <Mld/MldGlarnStatus/StatisticsRecords.h>
#include <Orvo/EventLoopTesting.h>
#include <ZetGlarn/TableCollection.h>
#include <ZetGlarn/ZetGlarnMapValueWrapper.h>
#include <support/Seed.h>
#include <support/WriterModel.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace Routing::Mld::Glarn {
namespace {

using ZetGlarn::ZetGlarnMapValueWrapper;

Bexa::IntfId interface(std::uint32_t number) { return Bexa::IntfId::fromRaw(number); }

Bexa::Ip6Addr address(std::uint8_t prefix, std::uint32_t number) {
  Bexa::Ip6Addr::Bytes bytes{prefix};
  std::memcpy(&bytes[12], &number, sizeof number);
  return Bexa::Ip6Addr(bytes);
}

/// Sixteen interfaces with eight sources for each group. Here as below, the generation goes into
/// the record's last field.
Source source(std::uint32_t id, std::uint32_t generation) {
  Source record({interface(id % 16), address(0xFF, id / 128), address(0x20, id / 16 % 8)});
  record.expiryTimeIs(generation + 0.1);
  return record;
}

Group group(std::uint32_t id, std::uint32_t generation) {
  Group record({interface(id % 16), address(0xFF, id / 16)});
  record.creationTimeIs(generation);
  record.compatibilityVersionIs(generation % 2 ? version1 : version2);
  return record;
}

PacketStatisticsRecord packets(std::uint32_t id, std::uint32_t generation) {
  PacketStatisticsRecord record(interface(id));
  record.mcastBoundaryPktsReceivedIs(generation);
  return record;
}

QuerierStatisticsRecord querier(std::uint32_t id, std::uint32_t generation) {
  QuerierStatisticsRecord record(interface(id));
  record.otherQuerierExpiryTimeIs(generation + 0.1);
  return record;
}

/// The slot's size follows from the record's, so that a record may gain a field.
template <class Record>
void runModel(Record (*make)(std::uint32_t, std::uint32_t), std::string const& typeName) {
  using Value = ZetGlarnMapValueWrapper<Record>;
  Testing::WriterModel<typename Value::Key, Value> model(make, Testing::seed());
  Testing::MappedFile const slots(model.writer().rootPath().path() + "/slots");
  EXPECT_EQ(&slots.bytes()[16], "Routing::Mld::Glarn::" + typeName);
  EXPECT_EQ(slots.get(144), sizeof(Record));
  EXPECT_EQ(slots.bytes().size(),
            ::Glarn::SlotTable::fileSizeFor(::Glarn::slotSizeFor(sizeof(Record)), 32));
  model.run();
}

/// Its flag is followed by three bytes that belong to no field, which no table may hold.
struct Gapped : ZetGlarn::RecordBase<Gapped> {
  std::uint8_t flag = 0;
  std::uint32_t count = 0;
  static constexpr Zet::Rows attributes{ZetGlarn::Field{"flag", 258, &Gapped::flag},
                                        ZetGlarn::Field{"count", 259, &Gapped::count}};
};
static_assert(!ZetGlarn::Gapless<Gapped>);
static_assert(ZetGlarn::Gapless<Source> && ZetGlarn::Gapless<Group> &&
              ZetGlarn::Gapless<PacketStatisticsRecord> &&
              ZetGlarn::Gapless<QuerierStatisticsRecord>);

TEST(RecordTablesTest, SourcesAgreeWithAMap) { runModel(source, "Source"); }
TEST(RecordTablesTest, GroupsAgreeWithAMap) { runModel(group, "Group"); }
TEST(RecordTablesTest, PacketStatisticsAgreeWithAMap) {
  runModel(packets, "PacketStatisticsRecord");
}
TEST(RecordTablesTest, QuerierStatisticsAgreeWithAMap) {
  runModel(querier, "QuerierStatisticsRecord");
}

TEST(RecordTablesTest, TheSourceTableTakesItsFullLoadAndGivesTheMemoryBack) {
  constexpr std::uint32_t load = 2'048'000;
  using Value = ZetGlarnMapValueWrapper<Source>;
  Testing::TableDir const dir;
  Orvo::Platform::DebugHandler handler("RecordTablesTest");
  ::Glarn::GlarnWriter<SourceKey, Value> writer(handler, "source",
                                                {.localMem = false, .maxSize = load}, "");
  writer.initialize();
  std::filesystem::path const buckets = dir.path() / "source" / "buckets";
  std::uint64_t const whenEmpty =
      Testing::residentBytes(dir.path() / "source") - Testing::residentBytesOf(buckets);

  for (std::uint32_t id = 0; id < load; ++id)
    writer.write(source(id, id), true);
  EXPECT_EQ(writer.members(), load);
  EXPECT_EQ(writer.capacity(), load);
  EXPECT_LT(Testing::residentBytes(dir.path() / "source") / load, 90U);
  std::uint64_t const heads = Testing::residentBytesOf(buckets);

  Value removed;
  for (std::uint32_t id = 0; id < load; ++id) {
    Source const expected = source(id, id);
    ASSERT_TRUE(writer.remove(expected.key(), removed) && removed == expected) << id;
  }
  EXPECT_TRUE(writer.validate());
  for (int period = 0; period < 2; ++period) {
    Orvo::Platform::EventLoop::advanceTimers(Grace::Tails::interval);
    Orvo::Platform::EventLoop::poll();
  }
  // The bucket file keeps the memory of its largest count, since readers read heads ahead of them
  // by the count that they have mapped.
  EXPECT_EQ(Testing::residentBytesOf(buckets), heads);
  EXPECT_EQ(Testing::residentBytes(dir.path() / "source") - heads, whenEmpty);
}

} // namespace
} // namespace Routing::Mld::Glarn
