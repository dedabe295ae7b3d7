// SPDX-License-Identifier: Apache-2.0
#include "ReaderFixture.h"
#include "WriterFixture.h"
#include <Grace/Tails.h>
#include <Orvo/EventLoopTesting.h>
#include <support/LogCapture.h>
#include <support/Seed.h>
#include <support/WriterModel.h>

#include <fstream>

#include <unistd.h>

namespace Testing {
namespace {

using Glarn::IterHint;
namespace EventLoop = Orvo::Platform::EventLoop;
using testing::ElementsAre;
using WriterTest = WriterFixture;
using Pair = std::array<std::uint32_t, 2>;
template <std::size_t n>
using Words = std::array<std::uint32_t, n>;

TEST_F(WriterTest, NewFilesHaveTheDocumentedBytes) {
  open();
  std::uint32_t const ulmo = writer->ulmoId();
  // The low 16 bits of the id come from the process, which leaves the upper half to count
  // generations: a table made anew by the same process is expected at the old id plus 0x10000.
  EXPECT_EQ(ulmo & 0xFFFF, ::getpid() & 0xFFFFU);
  EXPECT_EQ(SharedMem::UlmoFile::read(handler, writer->rootPath()), ulmo);

  MappedFile const slots = file("slots");
  EXPECT_EQ(slots.bytes().size(), slotAt(32));
  EXPECT_EQ(slots.bytes().substr(0, 8), "GLARNSLT");
  EXPECT_EQ(slots.get<Pair>(8), (Pair{11, ulmo}));
  EXPECT_STREQ(&slots.bytes()[16], "Testing::TestRecord");
  EXPECT_STREQ(&slots.bytes()[80], "Owner");
  auto const hashOf = [&](int at, int size) { return Orvo::Util::hash(&slots.bytes()[at], size); };
  // The checksum is a sum of separate hashes, modulo 2^32: both 64-byte name fields in full, with
  // what follows the terminator, and the four words at 144 to 156. The counts from 164 on stay out
  // of it, so an insertion does not make it stale.
  std::uint32_t const checksum = hashOf(16, 64) + hashOf(80, 64) + hashOf(144, 4) + hashOf(148, 4) +
                                 hashOf(152, 4) + hashOf(156, 4);
  // These words run from 144 to 199. From 184 on they belong to the lookaside slot, which lies
  // ahead of slot 0 and has the same layout: link version, link, state, reversed hash, then the
  // record at 200.
  EXPECT_THAT(slots.get<Words<14>>(144),
              ElementsAre(60, 80, 1024, 2, checksum, 0, 0, 32, 0, 32, 0, none, 0, 0));
  // A new free list runs through the slots in index order, so slot 0 links to 1, and slot 31 ends
  // the list with `none`.
  EXPECT_EQ(slots.get<Pair>(slotAt(0)), (Pair{4, 1}));
  EXPECT_EQ(slots.get<Pair>(slotAt(31)), (Pair{4, none}));

  MappedFile const buckets = file("buckets");
  EXPECT_EQ(buckets.bytes().substr(0, 8), "GLARNBKT");
  // With both buckets empty, the head of bucket 0 leads straight on to bucket 1. The top bit says
  // that the link names a bucket and not a slot, hence 0x80000001. Bucket 1 is the last in table
  // order and holds `none`.
  EXPECT_THAT(buckets.get<Words<10>>(8),
              ElementsAre(2, ulmo, 0, 2, ::getpid(), 0, 4, 0x80000001, 4, none));

  for (char const* const fileName : {"conquer.1", "conquer.2"}) {
    MappedFile const conquer = file(fileName);
    // As many 12-byte entries as one page holds beside 72 other bytes. With pages of 4096 bytes,
    // 4024 / 12 rounds down to 335, so the file has 72 + 4020 = 4092 bytes and not a whole page.
    std::uint32_t const capacity = (Mem::pageSize_ - 72) / 12;
    EXPECT_EQ(conquer.bytes().size(), 72 + 12 * capacity);
    EXPECT_EQ(conquer.bytes().substr(0, 8), "GLARNCQR");
    EXPECT_THAT(conquer.get<Words<15>>(8),
                ElementsAre(7, ulmo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, capacity, 0));
  }
}

TEST_F(WriterTest, EachChangeLeavesTheDocumentedWords) {
  open();
  MappedFile const slots = file("slots");
  MappedFile const buckets = file("buckets");
  TestKey const key(7, 0x10);

  put(key, 1);
  // The hash 0x10 is bit 4, which reversed is bit 27, or 0x08000000. The hash is even, so of the
  // two buckets it belongs to bucket 0: the slot takes over that head's old link, and the head now
  // names slot 0. Each link that changes has its version raised by 4.
  EXPECT_THAT(slots.get<Words<4>>(slotAt(0)), ElementsAre(8, 0x80000001, 5, 0x08000000));
  EXPECT_EQ(buckets.get<Pair>(32), (Pair{8, 0}));

  put(key, 2);
  // With false as its second argument, the write leaves an existing record alone and returns it.
  // So the state stays at 9, which is the 5 of the insertion plus 4 for the one update that
  // happened.
  EXPECT_EQ(*writer->write(TestRecord(key, 3), false), TestRecord(key, 2));
  EXPECT_EQ(slots.get(stateAt(0)), 9U);
  EXPECT_EQ(slots.get<TestRecord>(slotAt(0) + 16), TestRecord(key, 2));
  // An update leaves the new record, not the one it replaced, in the lookaside slot, with its hash
  // at 184 + 12 and the record at 184 + 16.
  EXPECT_EQ(slots.get(196), 0x08000000U);
  EXPECT_EQ(slots.get<TestRecord>(200), TestRecord(key, 2));

  bool found = true;
  TestRecord buffer(key, 9);
  // A miss must overwrite both out-parameters, so they start with values that would show if it did
  // not.
  EXPECT_EQ(writer->lookup(8, found, &buffer), TestRecord());
  EXPECT_EQ(std::pair(found, buffer), std::pair(false, TestRecord()));
  EXPECT_FALSE(erase(8));
  EXPECT_TRUE(erase(key));
  // The removal clears the lowest state bit, which marks a slot as occupied, so 9 becomes 8. Slot
  // 0 goes back to the front of the free list, ahead of slot 1, and bucket 0 gets its end-of-chain
  // link back under a new version.
  EXPECT_THAT(slots.get<Words<3>>(slotAt(0)), ElementsAre(12, 1, 8));
  EXPECT_EQ(slots.get<Pair>(164), (Pair{0, 0}));
  EXPECT_EQ(buckets.get<Pair>(32), (Pair{12, 0x80000001}));

  using Entry = QueueImage::Entry;
  // A slot has one live entry at most. Each later change to slot 0 turned the entry before it into
  // a tombstone, which keeps its sequence but names no slot. The refused write and the removal of
  // an absent key queued nothing.
  EXPECT_THAT(queue().entries, ElementsAre(Entry{1, none}, Entry{2, none}, Entry{3, 0}));
  EXPECT_EQ(counters(), (Glarn::Writer::Counters{.slotAllocs = 1,
                                                 .slotFrees = 1,
                                                 .tombstonesWritten = 2,
                                                 .notificationsWritten = 3,
                                                 .liveNotifications = 1,
                                                 .lastSequence = 3}));
}

TEST(WriterModelTest, AgreesWithAMapWhenHashesCollide) {
  auto const make = [](std::uint32_t id, std::uint32_t generation) {
    // Three ids in a row share one hash, as 0, 1 and 2 do, so that only the keys tell them apart.
    // The mask keeps the lowest ten bits and the top four, which makes other groups collide in
    // their buckets too.
    return TestRecord(TestKey(id, TestKey(id / 3).hash() & 0xF00003FF), generation);
  };
  WriterModel<TestKey, TestRecord>(make, seed()).run();
}

TEST_F(WriterTest, DoublesToItsMaximumThenGrowsByTenthsAndShrinksBack) {
  for (bool const local : {false, true}) {
    options = {.localMem = local, .maxSize = 100, .useHeap = local, .heapCheckEnabled = local};
    open();
    std::vector<Pair> changes;
    // `last` starts at 0, which no open table has as its capacity, so the first insertion records
    // the initial size as well.
    auto note = [&, last = 0U]() mutable {
      if (std::exchange(last, writer->capacity()) != writer->capacity())
        changes.push_back({writer->members(), writer->capacity()});
    };
    for (std::uint32_t id = 0; id < 112; ++id) {
      put(id);
      note();
    }
    for (std::uint32_t id = 0; id < 112; ++id) {
      erase(id);
      note();
    }
    // Doubling is cut off at 100 instead of 128. After that 100 grows to 100 + 10 + 1 = 111, and
    // 111 to 111 + 11 + 1 = 123. The shrinks come with one key fewer than a quarter of the power
    // of two that covers the capacity: 31 is below 128 / 4, and 15 below 64 / 4.
    EXPECT_THAT(changes, ElementsAre(Pair{1, 32}, Pair{33, 64}, Pair{65, 100}, Pair{101, 111},
                                     Pair{112, 123}, Pair{31, 64}, Pair{15, 32}));
    EXPECT_EQ(counters().bucketResizes, 12U);
    EXPECT_EQ(writer->mountStatus(), local ? 0U : 1U);
  }
}

TEST_F(WriterTest, KeepsItsSizeWhenAskedTo) {
  options.shrinkSlots = false;
  open();
  putRange(0, 100);
  eraseRange(0, 100);
  EXPECT_EQ(writer->capacity(), 128U);

  LogCapture const log;
  options.fixedCapacity = true;
  options.maxSize = 16;
  open();
  putRange(0, 16);
  auto const full = ThrowsWith<Glarn::TableFullException>(
      "SlotWriter::alloc() Glarn table full (occupancy:16 tableSize:16) " + directory().string());
  EXPECT_THAT([&] { put(16); }, full);
  EXPECT_THAT([&] { writer->directWrite(16); }, full);
  // An update needs no free slot, so it must still work in a full table.
  put(3, 2);
  EXPECT_TRUE(writer->validate());
  EXPECT_EQ(writer->minSize(), 16U);

  // One slot more than a file below 4 GiB can hold: 53687088 slots of 80 bytes and the 264 bytes
  // ahead of them make 2^32 + 8 bytes.
  options.maxSize = (0x100000000 - 264) / 80 + 1;
  EXPECT_THROW(open(), Glarn::TableFullException);
}

TEST_F(WriterTest, ShrinkingGivesMemoryBackAndShortensNoFile) {
  open();
  ScriptedReader reader(handler, name);
  putRange(0, 20000);
  std::uint64_t const full = residentBytes(directory());
  std::uint64_t const heads = residentBytesOf(directory() / "buckets");
  // Mapped at full size, so that the last bytes can be read after the shrinks.
  std::array const mapped{file("slots"), file("conquer.1"), file("conquer.2")};

  for (std::uint32_t id = 0; id < 20000; id += 100) {
    eraseRange(id, id + 100);
    reader.report(writer->sequence());
  }
  EXPECT_GT(residentBytes(directory()), full / 2) << "a reader may still work from an old count";
  // The removals alone give little back. The rest is released from timers, so the test runs the
  // event loop through two intervals.
  for (int period = 0; period < 2; ++period) {
    EventLoop::advanceTimers(Grace::Tails::interval);
    EventLoop::poll();
  }
  // The bucket file keeps its memory, which readers may read ahead of their walks at any count
  // that they have mapped.
  EXPECT_EQ(residentBytesOf(directory() / "buckets"), heads);
  EXPECT_LT(residentBytes(directory()) - heads, full / 20);
  for (MappedFile const& old : mapped)
    EXPECT_EQ(old.bytes().back(), 0); // Past the end of a file that was cut, this would be SIGBUS.
}

TEST_F(WriterTest, BucketsThatAHalvingLeftBehindStartEmptyWhenTheyAreNeededAgain) {
  using Header = Glarn::BucketTable::Header;
  open();
  putRange(0, 20000);
  eraseRange(0, 20000);
  // Their heads may still name slots that shrinks have cut off since.
  MappedFile buckets = file("buckets");
  // `numBuckets` is a pair of words, and the second one holds the current count.
  std::uint32_t const count = buckets.get(offsetof(Header, numBuckets) + 4);
  // The file keeps its full length after the halvings, so the heads past the current count are
  // still there. Each is made to name slot 19999, which lies far beyond the shrunken table. Growth
  // that took such a head as it stands would lead a walk out of the table or into a wrong chain.
  for (std::size_t at = Glarn::BucketTable::fileSizeFor(count); at < buckets.bytes().size();
       at += sizeof(Glarn::SlotLink))
    buckets.set(at + offsetof(Glarn::SlotLink, next), 19999);

  putRange(0, 20000);
  EXPECT_EQ(writer->members(), 20000U);
  EXPECT_TRUE(writer->validate());
}

TEST_F(WriterTest, AVacatedSlotsLinkChangesItsVersion) {
  open();
  for (std::uint32_t id = 0; id < 40; ++id)
    put(TestKey(id, 0));
  // This leaves 16 of 40 keys in 64 slots, exactly a quarter. The next removal is therefore the
  // one that starts the shrink to 32 slots.
  for (std::uint32_t id = 0; id < 24; ++id)
    erase(TestKey(id, 0));

  // Slots 32 to 39 follow each other on one chain. They are looked at just before the shrink's last
  // act, which wipes them.
  MappedFile const slots = file("slots");
  // The moved slot goes on naming slot 33, so its link looks the same as before. Only the version,
  // raised by 4, tells a walk that was standing there that the slot has been vacated.
  Pair const before = slots.get<Pair>(slotAt(32));
  Interruption const look(handler, "SlotWriter::shrink() newNumSlots:32", [&] {
    EXPECT_EQ(slots.get(stateAt(33)) & 1, 0U);
    EXPECT_EQ(slots.get<Pair>(slotAt(32)), (Pair{before[0] + 4, 33}));
  });
  erase(TestKey(24, 0));
}

TEST_F(WriterTest, AWalkGoesOnAfterItsKeyWhateverHappensBetweenSteps) {
  // With these hashes, table order is the order of the numbers.
  auto const key = [](std::uint32_t id) { return TestKey(id, Orvo::Util::reverse(id << 24)); };
  auto const fill = [&](std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t id = begin; id < end; ++id)
      put(key(id));
  };
  // Builds the one case that the state word alone cannot detect. Two keys are left after the
  // removals, so the table shrinks and key 35 moves out of slot 35. Forty keys with its hash then
  // make the table grow again, and slot 35 is filled as if for the first time, with state 5 as in
  // the hint.
  auto const shrinkAndRegrow = [&] {
    for (std::uint32_t id = 0; id < 35; ++id)
      erase(key(id));
    for (std::uint32_t id = 0; id < 40; ++id)
      put(TestKey(100 + id, key(35).hash()));
    ASSERT_EQ(file("slots").get(stateAt(35)), 5U);
  };
  struct Case {
    char const* what;
    std::function<void()> change;
    std::uint32_t successor;
    // 1 if the step from key 35 must search for its place by key, 0 if it can go on from the hint.
    std::uint64_t slowNexts;
  } const cases[] = {
      {"nothing", [] {}, 40, 0},
      {"a key comes in right behind", [&] { put(key(36)); }, 36, 0},
      {"the record is rewritten", [&] { put(key(35), 2); }, 40, 1},
      {"the record goes", [&] { erase(key(35)); }, 40, 1},
      {"the buckets double", [&] { fill(100, 200); }, 40, 1},
      {"its slot comes back with the same state word and another key", shrinkAndRegrow, 100, 1},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.what);
    open();
    fill(0, 36);
    put(key(40));
    TestRecord record;
    IterHint hint;
    ASSERT_TRUE(writer->next(key(34), record, hint));
    // The hint holds the state word, the slot and the bucket of the key just returned. Key 35 has
    // the hash 196, which is bucket 4 of 64. A rewrite changes the state to 9, and a doubling
    // changes the bucket for that hash, so either makes the hint unusable.
    ASSERT_EQ(hint, (IterHint{5, 35, key(35).hash() % 64}));

    each.change();
    ASSERT_TRUE(writer->next(key(35), record, hint));
    EXPECT_EQ(record.key().id, each.successor);
    // The added 1 is the step from key 34, which started with an empty hint and had to search.
    EXPECT_EQ(counters().slowNexts, 1 + each.slowNexts);
    writer->cleanup();
  }
}

TEST_F(WriterTest, ALoopingChainEndsLookupsAndWalks) {
  open();
  put(TestKey(1, 0));
  put(TestKey(2, 0));
  file("slots").set(nextAt(1), 0);
  // Walks detect a cycle by counting: a chain cannot have more slots than the table, so the 33rd
  // slot in a table of 32 ends the walk.
  auto const cycle = ThrowsWith<Orvo::CorruptionDetectedException>(
      "() hash chain cycle detected, slotCount:33 capacity:32");
  EXPECT_THAT([&] { get(TestKey(3, 0)); }, cycle);
  EXPECT_THAT([&] { put(TestKey(3, 0)); }, cycle);
  EXPECT_THAT([&] { recordsOf(*writer); }, cycle);
}

TEST_F(WriterTest, DirectOperationsShowNothingUntilTheCommit) {
  open();
  put(1, 5);
  put(2, 1);
  put(2, 2); // The lookaside slot now holds this key.

  // For an absent key there is no buffer and no operation left open, or the next call would be
  // refused as unbalanced.
  EXPECT_EQ(writer->directUpdate(3), nullptr);
  TestRecord* buffer = writer->directUpdate(1);
  EXPECT_EQ(*buffer, TestRecord(1, 5));
  *buffer = TestRecord(1, 6);
  EXPECT_EQ(get(1), TestRecord(1, 5));
  writer->directCommit();
  EXPECT_EQ(get(1), TestRecord(1, 6));

  *writer->directWrite(3) = TestRecord(3, 1);
  EXPECT_FALSE(get(3));
  // Three insertions and updates and one commit make 4. The open insertion takes its sequence, 5,
  // only when it is committed.
  EXPECT_EQ(writer->sequence(), 4U);
  writer->directCommit();
  EXPECT_EQ(get(3), TestRecord(3, 1));
  EXPECT_EQ(writer->sequence(), 5U);
}

TEST_F(WriterTest, AnOpenDirectOperationAdmitsNoOtherChange) {
  LogCapture const log;
  open();
  put(1);
  EXPECT_THAT([&] { writer->directCommit(); },
              ThrowsWith<Orvo::AssertException>("GlarnWriter::directCommit() not in direct mode!"));

  TestKey const key(2, 0);
  writer->directWrite(key);
  EXPECT_TRUE(writer->validate());
  // The message shows the pending record, which is still at generation 0, and its slot 1, since
  // key 1 took slot 0. An attempt on the very same key is refused like any other.
  auto const refused = [](std::string const& operation, std::string const& attempt) {
    return ThrowsWith<Orvo::AssertException>(
        "GlarnWriter::" + operation +
        "() unbalanced directSlot:1 containing value:record(key 2/0, generation 0)" + attempt +
        " - Make sure the DirectIs/Commit are properly paired!");
  };
  EXPECT_THAT([&] { put(key); },
              refused("write", " when writing value:record(key 2/0, generation 1)"));
  EXPECT_THAT([&] { erase(key); }, refused("remove", " when removing key:key 2/0"));
  EXPECT_THAT([&] { writer->directWrite(key); },
              refused("directWrite", " when modifying key:key 2/0"));
  EXPECT_THAT([&] { writer->directUpdate(key); },
              refused("directUpdate", " when modifying key:key 2/0"));
  EXPECT_THAT([&] { writer->detach(); }, refused("detach", ""));

  // A writer that goes away with the operation open costs its successor nothing else.
  open();
  // The uncommitted key 2 is gone, while the record written before it survives the restart.
  EXPECT_THAT(recordsOf(*writer), ElementsAre(TestRecord(1, 1)));
}

TEST_F(WriterTest, ASecondWriterIsRefusedBeforeItTouchesAFile) {
  LogCapture const log;
  open();
  put(1);
  options.fixedCapacity = true; // It would make the table anew.
  TestWriter second(handler, name, options, "");
  EXPECT_THAT([&] { second.initialize(); },
              ThrowsWith<Orvo::InvalidInitializeException>(std::to_string(::getpid())));
  EXPECT_THROW(second.cleanup(), Orvo::InvalidInitializeException);

  writer->detach();
  // All three are unsigned counts, so one sum of 0 shows that each is 0 after the detach.
  EXPECT_EQ(writer->mountStatus() + writer->capacity() + writer->members(), 0U);
  writer->initialize();
  EXPECT_TRUE(get(1));
}

TEST_F(WriterTest, OnlyTheSharedWriterRemovesFiles) {
  open();
  auto const marker = directory() / "corruption-detected";
  std::ofstream(marker) << "reason";
  auto const count = [&] {
    return std::ranges::count_if(std::filesystem::directory_iterator(directory()),
                                 [](auto const& entry) { return entry.is_regular_file(); });
  };
  ASSERT_EQ(count(), 8);

  Glarn::GlarnTemporary<TestKey, TestRecord> local(handler, name);
  local.initialize();
  // The local table shares its name with the shared one but not its records or its files: the
  // cleanup must leave all 8 files, and key 1 must stay unknown to the shared writer.
  local.write(TestRecord(1), true);
  EXPECT_TRUE(local.validateFiles());
  local.cleanup();
  EXPECT_EQ(count(), 8);
  EXPECT_EQ(local.maxSize(), 100U);
  EXPECT_FALSE(get(1));

  EXPECT_TRUE(writer->validateFiles());
  EXPECT_FALSE(exists(marker));
  writer->cleanup();
  EXPECT_EQ(count(), 0);
  put(1);

  LogCapture const log;
  // The insertion after the cleanup went through without complaint, so it takes this check to find
  // that the files are gone.
  EXPECT_FALSE(writer->validateFiles());
  EXPECT_TRUE(log.contains("ConquerWriter::validateFile(): conquer.1 validation failed"));
}

TEST_F(WriterTest, ATypeNameMustFitItsField) {
  LogCapture const log;
  // The field has 64 bytes including the terminator, so 63 characters are the longest name that
  // fits and 64 are one too many.
  TestWriter tooLong(handler, name, options, std::string(64, 'c'));
  EXPECT_THAT([&] { tooLong.initialize(); },
              ThrowsWith<Orvo::InvalidInitializeException>("c exceeds 64 characters"));
  EXPECT_TRUE(TestWriter(handler, name, options, std::string(63, 'c')).initialize());
}

TEST(MapDescriptorTest, ComparesWhatTheMapWouldUseAndPrintsEverything) {
  using D = Glarn::MapDescriptor;
  using enum Glarn::GlarnType;
  EXPECT_EQ(D().stringValue(),
            "md{ mode:writer localMem:1 maxSize:0 fixedCapacity:0 shrinkSlots:1 pruneConquer:1 "
            "asynchronous:0 onReadyFn:0 notifyFlush:1 useHeap:0 heapCheckEnabled:0 }");
  EXPECT_EQ(fmt::format("{},{}", keyshadow, Glarn::GlarnType{4}), "keyshadow,");

  // For a local table neither the mode nor the maximum size counts in a comparison. For a shared
  // one the mode does, and the size only for a writer, since two readers that differ in it are
  // equal.
  EXPECT_EQ(D{}, (D{.mode = reader, .maxSize = 100}));
  EXPECT_NE(D{}, D{.useHeap = true});
  EXPECT_NE(D{}, D{.localMem = false});
  EXPECT_NE(D{}, (D{.onReadyFn = [](Glarn::ControlBase*, bool) {}}));
  EXPECT_NE(D{.localMem = false}, (D{.localMem = false, .maxSize = 1}));
  EXPECT_NE(D{.localMem = false}, (D{.mode = shadow, .localMem = false}));
  EXPECT_EQ((D{.mode = reader, .localMem = false}),
            (D{.mode = reader, .localMem = false, .maxSize = 1}));
}

} // namespace
} // namespace Testing
