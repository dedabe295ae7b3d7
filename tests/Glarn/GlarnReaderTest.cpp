// SPDX-License-Identifier: Apache-2.0
#include "ReaderFixture.h"
#include <Grace/Followers.h>
#include <Grace/Tails.h>
#include <Orvo/EventLoopTesting.h>
#include <support/Seed.h>

#include <bit>
#include <filesystem>
#include <random>
#include <span>
#include <vector>

namespace Glarn {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Optional;
using testing::ThrowsMessage;
using Corruption = Orvo::CorruptionDetectedException;
using Ids = std::vector<std::uint32_t>;

/// No table here is this large, so a walk that gets so far would never have ended.
constexpr std::size_t endless = 100000;

/// The records after `record`, which `hint` belongs to.
std::vector<TestRecord> walkOn(TestReader const& reader, TestRecord record, IterHint hint) {
  // The size check comes first, so a walk over links that form a ring stops after 100000 records
  // and fails the check below instead of hanging the test. The key is passed as a copy because the
  // same call overwrites `record`.
  std::vector<TestRecord> records;
  while (records.size() < endless && reader.next(TestKey(record.key()), record, hint))
    records.push_back(record);
  EXPECT_LT(records.size(), endless);
  return records;
}

// Gives the whole table in its own order: `first` finds the start, `walkOn` follows from there
// with the same hint, and the first record is then put back in front. An empty table gives an
// empty vector.
std::vector<TestRecord> walk(TestReader const& reader) {
  TestRecord record;
  IterHint hint;
  if (!reader.first(record, hint))
    return {};
  auto records = walkOn(reader, record, hint);
  records.insert(records.begin(), record);
  return records;
}

Ids idsOf(std::vector<TestRecord> const& records) {
  Ids ids;
  for (auto const& record : records)
    ids.push_back(record.key().id);
  return ids;
}

// Copies the record out of the reference that `lookup` returns, so the result stays the same when
// the reader is used again. A miss becomes `nullopt`, whatever record the reference then shows.
std::optional<TestRecord> find(TestReader const& reader, TestKey const& key) {
  bool found = false;
  TestRecord const& record = reader.lookup(key, found, nullptr);
  return found ? std::optional(record) : std::nullopt;
}

// Orders keys as the table does: by the hash with its 32 bits reversed, then by the key itself
// where hashes are equal. Hashes 0, 1, 2 and 3 therefore come in the order 0, 2, 1, 3. A bucket is
// picked by the low bits of the hash, which reversal moves to the front, so the order stays the
// same whatever the number of buckets.
struct TableOrder {
  bool operator()(TestKey const& a, TestKey const& b) const {
    return std::pair(Orvo::Util::reverse(a.hash()), a) <
           std::pair(Orvo::Util::reverse(b.hash()), b);
  }
};

struct GlarnReaderTest : testing::Test, ReaderRig {};

// Applies the same random writes and removals to the table and to a `std::map`, and after each
// step compares one lookup and one step of a long iteration. At every target size the whole walk
// is compared as well.
TEST_F(GlarnReaderTest, AgreesWithAMapThroughGrowthAndShrinking) {
  std::mt19937 random(seed());
  std::map<TestKey, TestRecord, TableOrder> model;
  // Every third key is in a group that shares one hash.
  auto const anyKey = [&] {
    std::uint32_t const id = random() % 20000;
    // Ids 12, 15, 18 and 21, for instance, all take the hash of `TestKey(1)`, so their order is
    // decided by the key alone and they share a chain at any bucket count.
    return id % 3 == 0 ? TestKey(id, TestKey(id / 12).hash()) : TestKey(id);
  };
  TestKey position;
  IterHint hint;
  std::uint32_t generation = 0;
  for (std::size_t const target : {9000, 3, 300, 0, 40}) {
    // Not each turn changes the size: a write may hit a key that is already there, and a removal
    // may find no key at or after the random one. Hence the loop runs until the target is met, not
    // for a fixed number of turns.
    while (model.size() != target) {
      TestKey const key = anyKey();
      if (model.size() < target) {
        // Each write has a generation of its own, so an old value of an overwritten key can't pass
        // for the new one.
        write(key, ++generation);
        model.insert_or_assign(key, TestRecord(key, generation));
      } else if (auto const victim = model.lower_bound(key); victim != model.end()) {
        // The table's removal comes before the model's, because `victim->first` lies in the node
        // that `erase` destroys.
        remove(victim->first);
        model.erase(victim);
      }
      TestKey const probe = anyKey();
      // `model[probe]` would insert a missing key, but it is evaluated only after `contains` has
      // said yes.
      ASSERT_EQ(find(reader, probe),
                model.contains(probe) ? std::optional(model[probe]) : std::nullopt);

      // One long iteration, whose hint outlives every resize and whose key is often removed.
      TestRecord record;
      // `next` must give the first record strictly after `position`, even if that key is no longer
      // in the table. `upper_bound` is the same rule for the model.
      auto const successor = model.upper_bound(position);
      ASSERT_EQ(reader.next(position, record, hint), successor != model.end());
      if (successor != model.end()) {
        ASSERT_EQ(record, successor->second);
      }
      // At the end the iteration jumps to a random key but keeps its hint, so `next` must also
      // cope with a hint that has nothing to do with the key.
      position = successor != model.end() ? record.key() : anyKey();
    }
    std::vector<TestRecord> expected;
    expected.reserve(model.size());
    for (auto const& entry : model)
      expected.push_back(entry.second);
    // Taken just before the walk, since the long iteration above may have raised the counter with
    // its outdated hints.
    std::uint32_t const slowNexts = reader.readerCounters().slowNexts;
    EXPECT_EQ(walk(reader), expected);
    EXPECT_EQ(reader.readerCounters().slowNexts, slowNexts) << "every hint was good";
    EXPECT_EQ(reader.members(), model.size());
    EXPECT_EQ(reader.capacity(), writer.capacity());
  }
}

// As tables of writers that know nothing of reports have.
TEST_F(GlarnReaderTest, ReadsATableWithoutTheFileOfReports) {
  writeRange(0, 100);
  // Detached before the file goes, so that `initialize` has to open the table anew and finds the
  // file missing.
  reader.detach();
  std::filesystem::remove(root.path() + "/" + Grace::followersFileName);
  ASSERT_TRUE(reader.initialize());
  EXPECT_EQ(find(reader, 42), TestRecord(42, 1));
  EXPECT_EQ(walk(reader).size(), 100U);
}

// Compares an attached reader, a detached one and one that is attached again. Detaching must turn
// every read into a miss without a throw, while the counters keep their values.
TEST_F(GlarnReaderTest, AnswersAsAnEmptyTableUnlessAttached) {
  write(1);
  EXPECT_EQ(reader.mountStatus(), 1U);
  EXPECT_EQ(reader.ulmoId(), writer.ulmoId());
  EXPECT_EQ(reader.maxSize(), sharedWriterOptions.maxSize);
  // The capacity is what this reader has mapped, not what the writer has. The lookup on the next
  // line is the first to need the slots.
  EXPECT_EQ(reader.capacity(), 0U) << "only the headers are mapped at first";
  EXPECT_TRUE(find(reader, 1));

  ReaderCounters const counted = reader.readerCounters();
  reader.detach();
  EXPECT_EQ(reader.readerCounters(), counted);
  TestRecord record;
  IterHint hint;
  EXPECT_FALSE(find(reader, 1));
  // Both calls must return false for the whole to be false, so `||` evaluates both of them here.
  // The same goes for the next line.
  EXPECT_FALSE(reader.first(record, hint) || reader.next(0, record, hint));
  EXPECT_FALSE(reader.getValue(0, record) || reader.safeValue(0, record));
  EXPECT_EQ(reader.members() + reader.capacity() + reader.maxSize() + reader.mountStatus(), 0U);

  ASSERT_TRUE(reader.initialize());
  EXPECT_THAT(idsOf(walk(reader)), ElementsAre(1));
}

TEST_F(GlarnReaderTest, ResultsGoToTheBufferAndAMissIsTheDefaultValue) {
  write({1, 0});
  write({2, 0});
  bool found = false;
  TestRecord buffer;
  EXPECT_EQ(&reader.lookup({2, 0}, found, &buffer), &buffer);
  // The key argument is part of the buffer that receives the result, so `lookup` must be done with
  // the key before it writes there.
  EXPECT_EQ(reader.lookup(buffer.key(), found, &buffer), TestRecord({2, 0}, 1))
      << "the key may lie in the buffer";
  // The buffer still holds record 2 from the lookup before. A miss has to overwrite it with the
  // default value, or a caller who ignores `found` would take the old record for the answer.
  EXPECT_EQ(reader.lookup({3, 0}, found, &buffer), TestRecord());
  EXPECT_FALSE(found);
  EXPECT_EQ(buffer, TestRecord());

  TestRecord value;
  // Slots are filled in the order of the writes, so slot 1 holds the second record.
  EXPECT_TRUE(reader.getValue(1, value));
  EXPECT_EQ(value.key().id, 2U);
  // Slot 2 is mapped but was never filled; slot 32 is the first one beyond a table of 32 slots.
  // Both are refused alike.
  for (std::uint32_t const slot : {2U, 32U}) {
    // Filled with something else first, to show that the refusal itself resets the buffer.
    buffer = TestRecord(7, 7);
    EXPECT_FALSE(reader.getValue(slot, value, &buffer));
    EXPECT_EQ(buffer, TestRecord());
  }
  // Takes the table past 32 slots while the reader still has the old mapping.
  writeRange(10, 50);
  EXPECT_TRUE(reader.safeValue(32, value)) << "a slot beyond the mapping is mapped";
}

// An anchor belongs to the record that was read last. It must survive growth and a remap, which
// leave the record as it was, and fail once that record is rewritten or the reader is detached.
TEST_F(GlarnReaderTest, TheAnchorTellsWhetherTheLastRecordReadHasChanged) {
  LogCapture log;
  write(1);
  ASSERT_TRUE(find(reader, 1));
  auto const kept = reader.getCacheVersionAnchor();
  // Forces the reader to map larger files, after which the anchor must still refer to the same
  // record.
  writeRange(100, 9000);
  ASSERT_TRUE(reader.doResize());
  EXPECT_NO_THROW(reader.validateVersionAnchor());
  write(1, 2);
  EXPECT_THROW(reader.validateVersionAnchor(), Mem::VersionMismatchException);
  ASSERT_TRUE(find(reader, 1));
  EXPECT_NE(reader.getCacheVersionAnchor(), kept);

  reader.detach();
  EXPECT_THROW(reader.validateVersionAnchor(), Mem::VersionMismatchException);

  // A miss leaves no record to vouch for, so the anchor goes back to its default. Validating that
  // is a misuse by the caller and throws an assertion, not a version mismatch.
  ASSERT_FALSE(find(reader, 2));
  EXPECT_EQ(reader.getCacheVersionAnchor(), Mem::CacheVersionAnchor());
  EXPECT_THROW(reader.validateVersionAnchor(), Orvo::AssertException);
}

// Makes first the mapping of the slots fail, then that of the buckets, which is asked for second.
// The error must name the part that failed, and the reader must recover by itself once memory is
// granted again.
TEST_F(GlarnReaderTest, AFailedRemapIsReportedAndTriedAgain) {
  for (int granted : {0, 1}) {
    // `*` binds tighter than `<<`, so the rounds write 1000 and then 4000 ids. The second has to
    // outgrow what the first one mapped, or nothing would be mapped again and nothing could fail.
    writeRange(0, 1000 << 2 * granted);
    // Starts as true to show that `lookup` clears it even when it throws.
    bool found = true;
    {
      FailingMemory const memory(granted);
      EXPECT_THAT([&] { reader.lookup(1, found, nullptr); },
                  ThrowsMessage<Orvo::MemoryResourceException>(
                      HasSubstr(granted == 0 ? "SlotReader::doResize() failed to resize"
                                             : "BucketReader::doResize() failed to resize")));
    }
    EXPECT_FALSE(found);
    // `memory` is gone by now, so this walk repeats the mapping that failed and must see every
    // record.
    EXPECT_EQ(walk(reader).size(), writer.members());
  }
}

TEST_F(GlarnReaderTest, AHintOutlivesAChangeOfTheBucketCount) {
  // With two buckets all of these would be in bucket 0; the hint names bucket 0 of four.
  for (std::uint32_t const id : {8, 12, 2})
    write({id, id});
  TestRecord record;
  IterHint hint;
  // The hashes 8, 12 and 2 are 1000, 1100 and 0010 in binary, and reversed 0001, 0011 and 0100. So
  // 8 comes first, 12 second and 2 last.
  ASSERT_TRUE(reader.first(record, hint) && reader.next({8, 8}, record, hint));
  ASSERT_EQ(record.key().id, 12U);

  for (std::uint32_t id = 1; id < 40; id += 2)
    write({id, id});
  ASSERT_TRUE(reader.doResize());
  // After 12 come 2 and then the 20 odd ids from 1 to 39, whose reversed hashes all start with a
  // one bit: 21 records. A hint taken for a bucket of the new count would miss some or repeat
  // them.
  EXPECT_EQ(walkOn(reader, record, hint).size(), 21U);
}

TEST_F(GlarnReaderTest, AHintOutlivesItsSlot) {
  // The 32 fillers take slots 0 to 31, so `last` gets slot 32. Its hash 0 sorts before their hash
  // 1, which makes it the first record of the table although it was written last.
  auto const fill = [&](std::uint32_t last) {
    for (std::uint32_t id = 100; id < 132; ++id)
      write({id, 1});
    write({last, 0});
  };
  fill(1);
  TestRecord record;
  IterHint hint;
  ASSERT_TRUE(reader.first(record, hint));
  ASSERT_EQ(hint.slot, 32U);

  // The slot is cut off and grown again, and shows the same state word for a later key.
  remove({1, 0});
  for (std::uint32_t id = 100; id < 132; ++id)
    remove({id, 1});
  fill(3);
  write({2, 0});
  // The premise of the test: judged by slot and state word alone, the old hint still looks good.
  ASSERT_EQ(openFiles().slot(hint.slot).state.load(), hint.version);
  ASSERT_TRUE(reader.doResize());

  // Slot 32 now holds key 3, so going on from there would skip key 2, the true successor of key 1.
  // The reader has to notice that the slot's key is not the one it was given.
  ASSERT_TRUE(reader.next({1, 0}, record, hint));
  EXPECT_EQ(record.key().id, 2U);
}

// Among 16 buckets, 1 is 0001, reversed 1000 or 8; one more is 1001, which reads the same
// reversed, so bucket 9 follows bucket 1. The last bucket, 15, wraps round to 0.
TEST(BucketOrder, EachBucketIsFollowedByTheOneWhoseReversedIndexIsOneMore) {
  for (std::uint32_t const count : {2U, 16U, 1024U}) {
    // Keeps just as many bits as an index has: for 16 buckets `countl_zero` is 27, the shift is 28
    // and 4 bits remain. A count of 1 would shift by 32, which is undefined, so the counts start
    // at 2.
    int const shift = std::countl_zero(count) + 1;
    auto const reversed = [&](std::uint32_t bucket) {
      return Orvo::Util::reverse(bucket) >> shift;
    };
    for (std::uint32_t bucket = 0; bucket < count; ++bucket)
      ASSERT_EQ(BucketTable::successor(bucket, count), reversed((reversed(bucket) + 1) % count))
          << bucket << " among " << count;
  }
}

TEST_F(GlarnReaderTest, AHalvingKeepsTheMemoryOfTheHeadsThatAWalkReadsAhead) {
  // A walk reads heads ahead of it anywhere within the count that it has mapped, and it may still
  // have the count from before a halving. Memory given back there would fault on a full file
  // system.
  writeRange(1, 6000);
  std::uint32_t const mapped = openFiles().buckets().numBuckets.value;
  ASSERT_GE(mapped, 8192U);
  reader.doResize();
  std::filesystem::path const buckets = root.path() + "/buckets";
  // Measured while the table is at its largest and the reader has mapped it. Both figures must be
  // the same after the halvings.
  std::uint64_t const held = residentBytesOf(buckets);
  std::uintmax_t const size = std::filesystem::file_size(buckets);

  removeRange(1, 6000);
  // One record stays, so the final walk has something to find while it passes over the emptied
  // buckets.
  write({0, 0});
  ASSERT_LE(openFiles().buckets().numBuckets.value, mapped / 8);
  // Lets two intervals go by and polls after each, so that timed work on the files has had its
  // turn before they are measured.
  for (int period = 0; period < 2; ++period) {
    Orvo::Platform::EventLoop::advanceTimers(Grace::Tails::interval);
    Orvo::Platform::EventLoop::poll();
  }
  EXPECT_EQ(residentBytesOf(buckets), held);
  EXPECT_EQ(std::filesystem::file_size(buckets), size);
  EXPECT_THAT(idsOf(walk(reader)), ElementsAre(0));
}

TEST_F(GlarnReaderTest, ASearchStartsOverWhenTheSlotUnderItIsRemoved) {
  for (std::uint32_t const id : {1, 2, 3, 4})
    write({id, 0});
  reader.doResize();
  // Runs within the reader's search, at the moment it looks at slot 0. Keys 1 and 2, the start of
  // the chain, vanish under it.
  Interruption const removal(handler, "comparing slot 0", [&] {
    remove({1, 0});
    remove({2, 0});
  });
  // The empty hint forces a search from the head of the chain, where slot 0 lies. After the
  // restart it must still give exactly what follows key 3.
  EXPECT_THAT(idsOf(walkOn(reader, TestRecord({3, 0}, 1), {})), ElementsAre(4));
  EXPECT_EQ(reader.readerCounters().lookupRestarts, 1U);
}

TEST(GlarnReaderSmallTable, AChainThatGrowsAheadOfASearchIsNoCycle) {
  TableDir const directory;
  Orvo::Platform::DebugHandler handler("reader");
  TestWriter writer(handler, "table", {.localMem = false, .maxSize = 3, .fixedCapacity = true}, "");
  writer.initialize();
  for (std::uint32_t const id : {1, 2, 3})
    writer.write(TestRecord({id, 0}, 1), true);
  TestReader reader(handler, "table");
  ASSERT_TRUE(reader.initialize());

  // The search visits four records in a table of three slots, and never finds a link changed.
  Interruption const replacement(handler, "comparing slot 1", [&] {
    TestRecord removed;
    writer.remove({1, 0}, removed);
    writer.write(TestRecord({4, 0}, 1), true);
  });
  // Key 9 sorts after all the others, so the search runs to the very end. Counting more steps than
  // slots must not be enough to report a cycle.
  EXPECT_THAT(walkOn(reader, TestRecord({9, 0}, 1), {}), testing::IsEmpty());
  EXPECT_EQ(reader.readerCounters().lookupRestarts, 0U);
}

TEST_F(GlarnReaderTest, ReadsTheNewValueOfAnUpdateThatTheWriterNeverFinished) {
  write({1, 0});
  write({2, 0});
  OpenFiles files = openFiles();
  // Rebuilds by hand the state of a writer that stopped in the middle of an update: the new value
  // is in the lookaside, under the reversed hash of slot 0, and the slot is marked as being
  // written and only partly changed. Nothing ever ends that write, so a reader that waited for it
  // would wait forever.
  files.lookaside().rhash.store(files.slot(0).rhash.load());
  files.lookaside().storeValue(TestRecord({1, 0}, 2));
  files.slot(0).beginWrite();
  files.slot(0).value<TestRecord>().generation = 2;

  EXPECT_THAT(find(reader, {1, 0}), Optional(TestRecord({1, 0}, 2)));
  EXPECT_THAT(walk(reader), ElementsAre(TestRecord({1, 0}, 2), TestRecord({2, 0}, 1)));
  EXPECT_GT(reader.readerCounters().lookasideReads, 0U);
}

// A file that is missing or empty is that of a table still being made, which is no failure.
TEST(GlarnReaderDamage, BadHeadersAreRefusedAndOnlyCorruptionLeavesTheMarker) {
  using Path = std::filesystem::path;
  // `logged` is the start of the expected line, which goes on with the table's path. `marker` is
  // part of the text left in the table's marker, or null where the failure is no corruption and no
  // marker may appear.
  struct Case {
    char const* logged;
    char const* marker;
    void (*damage)(OpenFiles&, Path const&);
  };
  Case const cases[] = {
      {"BucketReader::attach() ", nullptr, [](auto&, Path const& p) { remove(p / "buckets"); }},
      {"SlotReader::attach() ", nullptr, [](auto&, Path const& p) { resize_file(p / "slots", 0); }},
      {"failed to read ulmo file: ", nullptr, [](auto&, Path const& p) { remove(p / "ulmo"); }},
      {"failed to validate buckets of ", "bad magic", [](auto& f, auto&) { ++f.buckets().magic; }},
      {"failed to validate buckets of ", "bad numBuckets:0:0",
       [](auto& f, auto&) { f.buckets().numBuckets = {}; }},
      {"failed to validate slots of ", "bad ulmo", [](auto& f, auto&) { ++f.slots().ulmo; }},
      {"failed to validate slots of ", "bad header file size: 9",
       [](auto&, Path const& p) { resize_file(p / "slots", 9); }},
  };
  for (auto const& [logged, marker, damage] : cases) {
    SCOPED_TRACE(logged);
    // Each case has a table of its own, because the damage to its files is never undone.
    ReaderRig rig;
    rig.write(1);
    rig.reader.detach();
    OpenFiles files = rig.openFiles();
    damage(files, rig.root.path());
    // Lets levels 0 and 1 through, the two that are told apart below: 0 for corruption, 1 for a
    // table that is merely not ready.
    rig.handler.levelMaskIs(0b11);
    LogCapture log;
    EXPECT_FALSE(rig.reader.initialize());
    // The line names the table and what is wrong with it.
    std::string const said = fmt::format("{}{}", logged, rig.root.path());
    EXPECT_EQ(log.levelOf(said), marker ? 0U : 1U) << testing::PrintToString(log.lines());
    EXPECT_FALSE(find(rig.reader, 1));
    if (marker) {
      EXPECT_TRUE(log.contains(marker));
      EXPECT_THAT(rig.marker(), Optional(HasSubstr(marker)));
    } else {
      EXPECT_EQ(rig.marker(), std::nullopt);
    }
  }
}

TEST_F(GlarnReaderTest, ATableThatIsMadeAnewWhileItsFilesAreOpenedIsNoCorruption) {
  reader.detach();
  LogCapture const log;
  {
    // The table is replaced while `initialize` is under way, so what it read before no longer fits
    // what it reads after. That attempt must fail quietly, and the next one must succeed.
    Interruption const restart(handler, "BucketTable::Header()", [&] { makeTableAnew(); });
    EXPECT_FALSE(reader.initialize());
  }
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_TRUE(reader.initialize());
}

/// Four buckets, in the order 0, 2, 1, 3. Slots 0 to 2 are the chain of bucket 0.
struct SmallTable : ReaderRig {
  // All three have hash 0, which puts them in bucket 0 in the order of their ids. The other three
  // buckets stay empty.
  SmallTable() {
    for (std::uint32_t const id : {1, 2, 3})
      write({id, 0});
  }
};

TEST(GlarnReaderDamage, EachKindOfDamageIsNamed) {
  struct Case {
    char const* byLookup; ///< Of a missing key at the end of bucket 0; null if that goes unharmed.
    char const* byWalk;
    void (*damage)(OpenFiles&);
  };
  // The last link of a chain is a terminator that names the next bucket. With four buckets,
  // `terminator(4)` is out of range for any reader, while `terminator(3)` after bucket 0 is in
  // range but wrong, as 2 should follow. Only a walk goes on to the next bucket and can tell; a
  // lookup stops at the terminator, so its text is null there.
  Case const cases[] = {
      {"doLookup() hash chain cycle detected, slotCount:33 capacity:32",
       "doNext() hash chain cycle detected", [](auto& f) { f.slot(2).link.nextIs(0); }},
      {"doLookup() slot:0 not marked as occupied", "first() slot:0 not marked as occupied",
       [](auto& f) { f.slot(0).state.store(4); }},
      {"doLookup() slot:1 not marked as occupied", "doNext() slot:1 not marked as occupied",
       [](auto& f) { f.slot(1).state.store(4); }},
      {"doLookup() corrupt key detected key:key 1/1 bucketIndex:0",
       "first() corrupt key detected, key:key 1/1 bucket:0",
       [](auto& f) { f.slot(0).storeValue(TestRecord({1, 1}, 1)); }},
      // A miss that reads one slot alone checks that one as well.
      {"doLookup() corrupt key detected key:key 1/1 bucketIndex:0",
       "first() corrupt key detected, key:key 1/1 bucket:0",
       [](auto& f) {
         // Hash 1 belongs to bucket 1, yet the slot hangs in the chain of bucket 0.
         f.slot(0).storeValue(TestRecord({1, 1}, 1));
         // Bucket 2 is the right successor of bucket 0, so the chain is sound apart from its key.
         f.slot(0).link.nextIs(SlotLink::terminator(2));
       }},
      {"doLookup() corrupt key detected", "doNext() corrupt key detected key:key 2/0 bucketIndex 0",
       [](auto& f) { f.slot(1).rhash.store(1); }},
      {"out-of-range index:32 numSlots:32", "out-of-range index:32 numSlots:32",
       [](auto& f) { f.slot(1).link.nextIs(32); }},
      {"out-of-range, index:4 max:3", "out-of-range, index:4 max:3",
       [](auto& f) { f.slot(2).link.nextIs(SlotLink::terminator(4)); }},
      {nullptr, "has bucket: 0 with next bucket: 3 and numBuckets: 4",
       [](auto& f) { f.slot(2).link.nextIs(SlotLink::terminator(3)); }},
      {nullptr, "has bucket: 2 with next bucket: 0", [](auto& f) { f.head(2).nextIs(noSlot); }},
      {nullptr, "doNext() hash chain cycle detected",
       [](auto& f) { f.head(3).nextIs(SlotLink::terminator(0)); }},
      {nullptr, "bucket cycle detected, bucketCount: 4 numBuckets: 4",
       [](auto& f) {
         // This empties bucket 0 as well, so the ring 0, 2, 1, 3, 0 has no record in it. The limit
         // on slots is never reached, and only a count of the buckets can end the walk.
         f.head(0).nextIs(SlotLink::terminator(2));
         f.head(3).nextIs(SlotLink::terminator(0));
       }},
      {"invalid numBuckets", "invalid numBuckets:2:3",
       [](auto& f) { f.buckets().numBuckets.setRefAtomic(3, 1); }},
      {"bad shmem size", "bad shmem size:64 wanted:96",
       [](auto& f) { f.buckets().numBuckets.setRefAtomic(8, 1); }},
      {"requesting to map", "4294967295 slots",
       [](auto& f) { f.slots().numSlots.setRefAtomic(noSlot, 1); }},
  };
  for (auto const& [byLookup, byWalk, damage] : cases) {
    SCOPED_TRACE(byWalk);
    SmallTable table;
    OpenFiles files = table.openFiles();
    damage(files);
    // Key 9 with hash 0 sorts after ids 1 to 3, so the miss has to follow the chain of bucket 0 to
    // its end.
    auto const lookup = [&] { return find(table.reader, {9, 0}); };
    if (byLookup)
      EXPECT_THAT(lookup, ThrowsMessage<Corruption>(HasSubstr(byLookup)));
    else
      EXPECT_FALSE(lookup());
    EXPECT_THAT([&] { walk(table.reader); }, ThrowsMessage<Corruption>(HasSubstr(byWalk)));
    TestRecord record;
    // Reading by slot number must not throw for any of these kinds of damage; whether it finds a
    // record is left open.
    EXPECT_NO_THROW(table.reader.safeValue(1, record));
  }
}

TEST(GlarnReaderDamage, AMissChecksEveryKeyOnItsChainHoweverLong) {
  for (std::uint32_t const length : {1, 2, 4, 5, 8}) {
    // The first and the last key of the chain; for a length of 1 they are the same.
    for (std::uint32_t const bad : {1U, length}) {
      SCOPED_TRACE(fmt::format("key {} of {}", bad, length));
      ReaderRig rig;
      for (std::uint32_t id = 1; id <= length; ++id)
        rig.write({id, 0});
      // Slot `bad - 1` holds id `bad`, which now claims hash 1 in the chain of hash 0. For the
      // last key of 8 the message must name key 8/1.
      rig.openFiles().slot(bad - 1).storeValue(TestRecord({bad, 1}, 1));
      EXPECT_THAT([&] { return find(rig.reader, {99, 0}); },
                  ThrowsMessage<Corruption>(
                      HasSubstr(fmt::format("doLookup() corrupt key detected key:key {}/1", bad))));
    }
  }
}

// Overwrites random words of one file per round and then uses the reader in each way it offers. A
// wrong answer is allowed; a crash, an endless walk or an exception other than corruption is not.
TEST(GlarnReaderDamage, RandomDamageNeverCrashesOrHangsAReader) {
  std::mt19937 random(seed());
  ReaderRig rig;
  rig.writeRange(0, 14);
  OpenFiles files = rig.openFiles();
  int reported = 0;
  for (int round = 0; round < 4000; ++round) {
    MappedFile& file = files.file(random() % 2 ? "slots" : "buckets");
    std::span const words(&file.overlay<std::uint32_t>(0), file.bytes().size() / 4);
    // A copy of all the words, put back at the end of the round, so that damage doesn't add up
    // over the rounds.
    std::vector const sound(words.begin(), words.end());
    // Between one word and a sixteenth of the file: 1 to 64 of 1024 words, for example.
    for (auto hits = 1 + random() % (words.size() / 16); hits > 0; --hits) {
      // Ids and slots in use run from 0 to 13, so 0 to 17 gives mostly valid numbers and a few
      // just past them. Such values get further into the reader than arbitrary words, which a
      // range check would stop at once.
      std::uint32_t const small = random() % 18;
      std::uint32_t const plausible[] = {small, SlotLink::terminator(small), noSlot,
                                         words[random() % words.size()]};
      words[random() % words.size()] = plausible[random() % 4];
    }
    try {
      TestRecord record;
      for (std::uint32_t id = random() % 14; id < 14; ++id)
        rig.reader.safeValue(id, record);
      // Ids 0 to 13 are in the table and 14 to 27 are not, so hits and misses are about equally
      // likely.
      find(rig.reader, random() % 28);
      walk(rig.reader);
    } catch (Corruption const&) {
      ++reported;
    }
    std::ranges::copy(sound, words.begin());
  }
  // Guards the test itself: if few rounds of the 4000 were noticed, the damage would be missing
  // the parts that readers look at.
  EXPECT_GT(reported, 1000);
  // The same reader has met every round, and with the files restored it must still find all 14
  // records.
  EXPECT_EQ(walk(rig.reader).size(), 14U);
}

} // namespace
} // namespace Glarn
