// SPDX-License-Identifier: Apache-2.0
#include "MapFixture.h"
#include <Glarn/BucketTable.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <fstream>

#include <unistd.h>

namespace {

using namespace Testing;
using Glarn::GlarnType;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

class Map : public MapFixture {
protected:
  /// Makes both chains of a small table begin far outside the slot file.
  void damageBuckets() const {
    // An `fstream` opens for reading and writing without truncating, so the header before the
    // links and all that follows them stay as they are.
    std::fstream buckets(file("buckets"));
    buckets.seekp(sizeof(Glarn::BucketTable::Header));
    buckets << std::string(2 * sizeof(Glarn::SlotLink), '\x7f');
  }

  std::string marker() const {
    // Stays empty if there is no such file, so an empty result stands for no marker.
    std::string text;
    std::getline(std::ifstream(file("corruption-detected")), text);
    return text;
  }
};

TEST_F(Map, RefusesOptionsThatMakeNoSenseAndStaysUsable) {
  auto const onReady = [](Glarn::ControlBase*, bool) {};
  std::pair<Glarn::MapDescriptor, char const*> const cases[] = {
      {{.localMem = false, .maxSize = 1, .useHeap = true}, "heap allocation in non-local mode"},
      {{}, "0 is not a valid initialization size for collection some/table in writer mode"},
      {{.maxSize = 1, .onReadyFn = onReady}, "onReadyFn specified in synchronous mode"},
      {{.maxSize = 1, .asynchronous = true}, "disabled prior  to initialization"},
      {shared(GlarnType{4}), "not a valid reader type:"},
  };
  TestMap map(name);
  // Needed by the asynchronous case below, which is refused because notification is off.
  map.notifying(false);
  for (auto const& test : cases) {
    EXPECT_THAT([&] { map.init(test.first); },
                ThrowsMessage<Orvo::Exception>(HasSubstr(test.second)));
  }
  // None of the refused calls may leave the map half initialized, so cleaning up still counts as a
  // misuse.
  EXPECT_THROW(map.cleanupAndDetach(), Orvo::AssertException);
  map.init(GlarnType::writer, true, 1);
  EXPECT_TRUE(map.initialized());
  // Neither the refused calls nor the local table of the last `init` may create a file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A shared table has its name as its path, so names that climb out of the directory or hold
// control characters are refused in each mode. A local table has no files, and the very map that
// was refused can still become one.
TEST_F(Map, OnlyALocalTableMayHaveAnyName) {
  for (std::string const name : {"../table", "vrf\nFORGED 0 Somebody/Else:1 hello", "a\x1b[2J"}) {
    for (auto const mode : {GlarnType::writer, GlarnType::reader, GlarnType::shadow}) {
      TestMap map(name);
      EXPECT_THROW(map.init(shared(mode)), Orvo::InvalidInitializeException) << name;
      EXPECT_NO_THROW(map.init(mode, true, 10));
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Map, ASecondInitMustRepeatTheFirst) {
  MapPtr const writer = writerOf({{1, 1}});
  // The same options again are accepted and change nothing; another size is refused, and the
  // record is still there.
  writer->init(shared(GlarnType::writer));
  EXPECT_THAT([&] { writer->init(GlarnType::writer, false, 5); },
              ThrowsMessage<Orvo::InvalidInitializeException>(HasSubstr("already initialized")));
  EXPECT_EQ(writer->members(), 1);
}

TEST_F(Map, ASecondWriterIsRefusedAndCanHarmNothing) {
  MapPtr const first = writerOf({{1, 1}});
  std::string const owner = fmt::format("GlarnTest:{}", ::getpid());
  EXPECT_EQ(open(GlarnType::reader)->owner(), owner);

  TestMap second(name);
  EXPECT_THAT([&] { second.init(shared(GlarnType::writer)); },
              ThrowsMessage<Orvo::InvalidInitializeException>(HasSubstr(owner)));
  // The map that was refused may call this without an error, but it must not delete the files of
  // the real writer. The record found at the end proves it.
  second.cleanup();
  // Gives up the ownership, so the second map can take over the table with its record. From then
  // on it is the first one whose cleanup is refused.
  first->controlDetach();
  second.init(shared(GlarnType::writer));
  EXPECT_THROW(first->cleanup(), Orvo::InvalidInitializeException);
  EXPECT_EQ(generations(second), (Generations{{1, 1}}));
}

TEST_F(Map, ADetachedMapIsEmptyAndReadOnlyButStillCleansUp) {
  MapPtr const map = writerOf({{1, 1}});
  map->detach();
  // Detaching once more must do no harm.
  map->controlDetach();
  bool found = true;
  EXPECT_EQ(map->safeLookup(1, found), TestRecord());
  EXPECT_FALSE(found);
  EXPECT_FALSE(map->begin());
  EXPECT_EQ(map->members() + map->capacity() + map->mountStatus() + map->ulmoId(), 0);
  EXPECT_THROW(map->safeWrite(TestRecord(2)), Orvo::NoPermissionException);
  // The map keeps its mode though it is detached, and detaching leaves the files in place. That is
  // what lets `cleanup` still delete them.
  EXPECT_EQ(map->mode(), GlarnType::writer);
  EXPECT_TRUE(std::filesystem::exists(file("slots")));

  map->cleanup();
  EXPECT_FALSE(std::filesystem::exists(file("")));
  // The map can be used again after a cleanup and makes its directory anew, which the combined
  // call then removes.
  map->init(shared(GlarnType::writer));
  map->cleanupAndDetach();
  EXPECT_FALSE(std::filesystem::exists(file("")));
}

TEST_F(Map, ChangesReachTheTable) {
  MapPtr const map = writerOf({{1, 1}, {2, 1}});
  *map->directWrite(3) = TestRecord(3, 5);
  // The record is filled in through the pointer from `directWrite`, and the commit ends that write
  // before the next one begins.
  map->directCommit();
  *map->directUpdate(1) = TestRecord(1, 6);
  map->directCommit();
  // An update never inserts: for a missing key the pointer is null, and there is nothing to
  // commit.
  EXPECT_FALSE(map->directUpdate(9));
  EXPECT_TRUE(map->safeRemove(2));
  EXPECT_EQ(map->removedValue(), TestRecord(2, 1));
  // The key is already gone, so the second removal reports false.
  EXPECT_FALSE(map->safeRemove(2));
  EXPECT_EQ(generations(*map), (Generations{{1, 6}, {3, 5}}));
}

TEST_F(Map, AnIteratorStartsAtItsKeyOrTheNextAndOutlastsRemovals) {
  // Equal hashes, so that the table's order is that of the ids.
  auto const key = [](std::uint32_t id) { return TestKey(id, 7); };
  MapPtr const writer = writerOf({});
  for (std::uint32_t const id : {10, 20, 30})
    writer->safeWrite(TestRecord(key(id), 1));
  for (auto const mode : {GlarnType::reader, GlarnType::shadow, GlarnType::keyshadow}) {
    MapPtr const map = open(mode);
    EXPECT_EQ(*TestMap::IteratorConst(map.get(), key(20)), TestRecord(key(20), 1));
    // Key 21 isn't in the table, so the iterator starts at the next one, 30. That is also the
    // last, so `advance` returns false, the key becomes the default one, and advancing again
    // changes nothing.
    TestMap::IteratorConst last(map.get(), key(21));
    EXPECT_EQ(last.key(), key(30));
    EXPECT_FALSE(last.advance());
    EXPECT_EQ(last.key(), TestKey());
    EXPECT_FALSE(last.advance());
  }
  EXPECT_FALSE(TestMap::IteratorConst(nullptr, key(10)));

  // Each turn removes the very record that the iterator stands on, so the iterator must find the
  // next one without it.
  for (TestRecord const& record : *writer)
    writer->safeRemove(record.key());
  EXPECT_EQ(writer->members(), 0);
}

TEST_F(Map, CorruptionDetachesAReaderAndLeavesAMarkerButIsThrownByAWriter) {
  // Three ways into the table: a lookup, `begin` and an iterator with a start key. Each gives true
  // if anything at all was found, so false means that the map looked empty.
  std::function<bool(TestMap const&)> const reads[] = {
      [](auto const& map) {
        bool found = true;
        return map.safeLookup(1, found) != TestRecord() || found;
      },
      [](auto const& map) { return map.begin().valid(); },
      [](auto const& map) { return TestMap::IteratorConst(&map, 1).valid(); },
  };
  MapPtr const writer = writerOf({{1, 1}});
  damageBuckets();
  for (auto const& read : reads) {
    // Clears what the reader of the round before left behind; in the first round there is nothing
    // to remove, which is no error.
    std::filesystem::remove(file("corruption-detected"));
    EXPECT_THAT([&] { read(*writer); }, ThrowsMessage<Orvo::CorruptionDetectedException>(
                                            HasSubstr("GlarnMap::corruptionDetected() /")));
    // The writer stays attached and leaves no marker; it only throws. The reader below does the
    // opposite: it returns an empty result, detaches and writes the marker.
    EXPECT_EQ(writer->mountStatus(), 1);
    EXPECT_EQ(marker(), "");

    // A new reader for each round, since the corruption detaches the last one.
    MapPtr const reader = open(GlarnType::reader);
    EXPECT_FALSE(read(*reader));
    EXPECT_EQ(reader->mountStatus(), 0);
    EXPECT_THAT(marker(), testing::StartsWith("Orvo::CorruptionDetectedException(\""));
  }
  EXPECT_THROW(writer->safeWrite(TestRecord(2)), Orvo::CorruptionDetectedException);
  EXPECT_THROW(writer->safeRemove(1), Orvo::CorruptionDetectedException);

  // The line may come some time after the calls above, so the test waits for it, and the marker
  // must still be there afterwards.
  EXPECT_TRUE(eventually([&] { return log.contains("some/table is corrupt"); }));
  EXPECT_NE(marker(), "");
}

TEST_F(Map, ADetachedWriterVouchesForNoTable) {
  MapPtr const writer = writerOf({{1, 1}});
  writer->detach();
  // This reader lives for one statement only, but its marker stays in the table's directory.
  open(GlarnType::reader)->corruptionDetected("alarm");
  writer->notifying(true); // Has the sentry look at once.
  // A writer that is still attached might take the alarm back; this one no longer has the table
  // and must leave the marker alone.
  EXPECT_EQ(marker(), "alarm");
}

TEST_F(Map, AnAsynchronousMapIsSilentUntilItsOwnerAdvertises) {
  MapPtr const writer = writerOf({{1, 1}});
  // Declared before the map, so it still exists when the callbacks run for the last time as the
  // map goes.
  std::vector<std::string> heard;
  TestNotify notify = onEveryChange([&](auto id, bool) { heard.push_back(std::to_string(id)); });
  notify.onCollection = [&] { heard.emplace_back("collection"); };
  TestMap map(name, notify);
  auto options = shared(GlarnType::shadow);
  options.asynchronous = true;
  options.notifyFlush = false;
  options.onReadyFn = [&](auto*, bool ready) { heard.emplace_back(ready ? "ready" : "gone"); };
  map.init(options);
  // Between `init` and the advertisement, notification can't be switched by hand.
  EXPECT_THROW(map.notifying(false), Orvo::AssertException);
  ASSERT_TRUE(eventually([&] { return !heard.empty(); }));
  // Record 1 has been loaded by now, yet nothing was heard of it. It doesn't appear in the final
  // list either, unlike record 2, which arrives after the advertisement.
  EXPECT_EQ(map.members(), 1);

  map.advertiseCollectionReady();
  EXPECT_THROW(map.advertiseCollectionReady(), Orvo::AssertException);
  writer->safeWrite(TestRecord(2, 1));
  ASSERT_TRUE(eventually([&] { return map.members() == 2; }));
  // Detaching calls the ready callback a second time, now with false, which gives the last entry,
  // "gone".
  map.controlDetach();
  EXPECT_THAT(heard, ElementsAre("ready", "collection", "2", "gone"));
}

TEST_F(Map, AReaderWhoseInitFailsInItsReadyCallbackIsNotLeftMounted) {
  MapPtr const writer = writerOf({{1, 1}});
  auto options = shared(GlarnType::reader);
  options.asynchronous = true;
  options.onReadyFn = [](auto*, bool) { throw std::runtime_error("owner's fault"); };
  TestMap map(name);
  // The callback's own exception must reach the caller unchanged, and the mount that came before
  // it must be undone.
  EXPECT_THROW(map.init(options), std::runtime_error);
  EXPECT_FALSE(map.initialized());
  EXPECT_EQ(map.mountStatus(), 0);
}

TEST_F(Map, AShadowThatMountsLaterGetsThePaceThatWasSet) {
  MapPtr const map = open(GlarnType::shadow);
  // Set while there is no table to mount, so the map has to keep both values until the writer
  // below has made one.
  map->yieldTimeIs(1e-12);
  map->sampleIs(1);
  MapPtr const writer = writerOf({});
  ASSERT_TRUE(eventually([&] { return map->quiesced(); }));
  // Too few for the default sample to look at the clock at all.
  for (std::uint32_t id = 0; id < 5; ++id)
    writer->safeWrite(TestRecord(id, 1));
  ASSERT_TRUE(eventually([&] { return map->members() == 5; }));
  // With a sample of 1 the clock is looked at for every record, and any time that passes exceeds
  // so short a limit, so even five records must cause a yield.
  EXPECT_GT(map->readerCounters().conquerYields, 0);
}

TEST_F(Map, AnAnchorTellsWhetherTheRecordReadLastHasChanged) {
  MapPtr const writer = writerOf({{1, 1}, {2, 1}});
  MapPtr const reader = open(GlarnType::reader);
  bool found = false;
  reader->safeLookup(1, found);
  auto const anchor = reader->getCacheVersionAnchor();
  // A change to another record must not disturb the anchor, which covers record 1 alone.
  writer->safeWrite(TestRecord(2, 2));
  EXPECT_NO_THROW(reader->validateVersionAnchor());
  EXPECT_TRUE(reader->compareVersionAnchor(anchor));

  writer->safeWrite(TestRecord(1, 2));
  EXPECT_THROW(reader->validateVersionAnchor(), Mem::VersionMismatchException);
  // The lookup takes a new anchor for the new version, so the saved one no longer matches.
  reader->safeLookup(1, found);
  EXPECT_FALSE(reader->compareVersionAnchor(anchor));
}

TEST_F(Map, WithoutAReadyCallbackItAdvertisesOnceByItself) {
  for (auto const mode : {GlarnType::writer, GlarnType::reader, GlarnType::keyshadow}) {
    int advertisements = 0;
    TestMap map(name, {.onCollection = [&] { ++advertisements; }});
    auto options = shared(mode);
    options.asynchronous = true;
    map.init(options);
    ASSERT_TRUE(eventually([&] { return advertisements == 1; }));
    // Neither attaching again nor setting the state by hand may advertise a second time.
    map.detach();
    map.tryAttach();
    map.collectionReadyIs(true);
    EXPECT_EQ(advertisements, 1);
  }
}

} // namespace
