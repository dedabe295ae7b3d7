// SPDX-License-Identifier: Apache-2.0
#include "WriterFixture.h"
#include <support/Wait.h>

namespace Testing {
namespace {

using testing::ElementsAre;
using Entry = QueueImage::Entry;

// The n-th change to a new table gets sequence number n, so the queue entry at index i holds i + 1
// until a compaction drops entries. Scripted readers stand where their last report put them.
class WriterQueueTest : public WriterFixture {
protected:
  /// Rewrites a key until a full file has been compacted.
  void churnUntilCompaction(TestKey const& key) {
    // The count belongs to the present writer and starts at zero with each open(), so it is
    // compared with its value on entry.
    for (std::uint64_t const before = counters().compactions; counters().compactions == before;)
      put(key);
  }

  /// Shrinks 128 slots to 64 under a reader, moving the keys 69 to 99.
  void shrinkIntoCorral() {
    putRange(0, 100);
    eraseRange(0, 69);
    ASSERT_EQ(writer->capacity(), 64U);
    // 100 insertions and 69 removals use up 169 numbers. The 31 records left are fewer than a
    // quarter of 128, and each move takes two entries, one for the new slot and one for the old:
    // 170 to 231. This needs a new table and a connected reader that has reported nothing.
    ASSERT_EQ(queue().corralStart, 170U);
    ASSERT_EQ(queue().corralEnd, 231U);
  }

  // A tombstone holds no slot index, so entries that have been replaced are not counted.
  std::size_t liveEntriesOf(std::uint32_t slot) const {
    return std::ranges::count(queue().entries, slot, &Entry::slot);
  }
};

TEST_F(WriterQueueTest, WithoutReadersOnlyTheLastEntrySurvivesACompaction) {
  open();
  std::uint32_t const capacity = queue().capacity;
  putRange(0, capacity + 1);
  // The insertion after the one that fills the queue compacts it: of the entries 1 to capacity
  // only the last is kept, and the new one follows it.
  EXPECT_THAT(queue().entries,
              ElementsAre(Entry{capacity, capacity - 1}, Entry{capacity + 1, capacity}));
  EXPECT_EQ(queue().minSeq, capacity);
  EXPECT_EQ(queue().generation, 1U);
  EXPECT_EQ(counters().prunedNotifications, capacity - 1);
  EXPECT_EQ(counters().liveNotifications, 2U);
  EXPECT_TRUE(writer->quiesced());

  // A successor that prunes nothing must still own up to what has been pruned.
  options.pruneConquer = false;
  open();
  churnUntilCompaction(0);
  // The two entries from before, whose slots have not changed since, and the newest one for key 0.
  EXPECT_EQ(queue().entries.size(), 3U);
  EXPECT_EQ(queue().minSeq, capacity);
}

TEST_F(WriterQueueTest, TheSlowestReaderSetsWhatIsKeptAndTheQueueStaysBounded) {
  open();
  ScriptedReader fast(handler, name);
  ScriptedReader slow(handler, name);
  for (int round = 0; round < 20; ++round)
    putRange(0, 1000);
  EXPECT_EQ(counters().prunedNotifications, 0U);
  // Only the newest entry of each of the 1,000 keys is live, so 20,000 writes may take room for
  // twice that number and a page of 12-byte entries, no more.
  EXPECT_LT(queue().capacity, 2000 + Mem::pageSize_ / 12);
  EXPECT_EQ(queue().numReaders, 2U);
  EXPECT_EQ(counters().readers, 2U);

  fast.report(20000);
  slow.report(19990);
  churnUntilCompaction(0);
  EXPECT_EQ(queue().minSeq, 19990U);
  // The last round began at 19,001 with key 0, so the first entry that the slow reader lacks,
  // 19,991, is that of key 990.
  EXPECT_EQ(queue().entries.front(), (Entry{19991, 990}));

  fast.report(writer->sequence());
  EXPECT_FALSE(writer->quiesced());
  EXPECT_FALSE(writer->clientQuiesced(Mem::readerName()));
  slow.report(writer->sequence());
  EXPECT_TRUE(writer->quiesced());
  EXPECT_TRUE(writer->clientQuiesced(Mem::readerName()));
  EXPECT_FALSE(writer->clientQuiesced(""));
}

TEST_F(WriterQueueTest, ASuccessorGivesBackTheMemoryOfAQueueThatHadGrown) {
  options.pruneConquer = false;
  open();
  std::uint32_t const initial = queue().capacity;
  putRange(0, 5 * initial);
  options.pruneConquer = true;
  open();
  for (int file = 0; file < 2; ++file) {
    // The second compaction shows that the smaller size lasts and is not just the outcome of the
    // first.
    churnUntilCompaction(0);
    EXPECT_EQ(queue().capacity, initial);
  }
}

// The entries begin at byte 68 and take 12 bytes each, with the slot index 8 bytes in. The last
// one is made a tombstone; if the compaction dropped it like the others, the next writer would
// resume at capacity - 1 and give out a number twice.
TEST_F(WriterQueueTest, TheSequenceSurvivesEvenIfTheLastEntryIsATombstone) {
  open();
  std::uint32_t const capacity = queue().capacity;
  putRange(0, capacity);
  // As a writer leaves it that dies between a tombstone and the entry that was to follow it.
  file("conquer.1").set(68 + 12 * (capacity - 1) + 8, none);
  open();
  writer->directUpdate(0); // Makes room in the queue, and is never committed.
  ASSERT_EQ(counters().compactions, 1U);
  open();
  EXPECT_EQ(writer->sequence(), capacity);
  EXPECT_EQ(writer->members(), capacity);
}

TEST_F(WriterQueueTest, ARestartedWriterPrunesNothingUntilItsReadersAreBack) {
  open();
  ScriptedReader const former(handler, name);
  putRange(0, 10);
  open();
  churnUntilCompaction(0);
  // The former reader has not come back to this writer, so how far it has read is unknown and the
  // entries must stay.
  EXPECT_EQ(queue().minSeq, 0U);

  ScriptedReader const back(handler, name, 5);
  churnUntilCompaction(0);
  EXPECT_EQ(queue().minSeq, 5U);
}

TEST_F(WriterQueueTest, ATableWithACorralIsSoundAndSurvivesARestart) {
  open();
  ScriptedReader const reader(handler, name);
  shrinkIntoCorral();
  EXPECT_TRUE(writer->validate());

  // The new slot is announced before the old one, and neither entry is ever replaced.
  auto const moved = queue().entries.at(169);
  EXPECT_LT(moved.slot, 64U);
  EXPECT_EQ(queue().entries.at(170), (Entry{171, 69}));
  churnUntilCompaction(69);
  EXPECT_THAT(queue().entries, testing::Contains(moved));
  // The entry of the move, which the corral protects, and the newest one from the rewrites of key
  // 69, which now lives in that slot.
  EXPECT_EQ(liveEntriesOf(moved.slot), 2U);

  auto const records = recordsOf(*writer);
  open();
  EXPECT_EQ(recordsOf(*writer), records);
  EXPECT_EQ(queue().corralEnd, 231U);
}

TEST_F(WriterQueueTest, TheNextShrinkWaitsUntilTheLastReaderHasPassedTheCorral) {
  open();
  ScriptedReader fast(handler, name);
  ScriptedReader slow(handler, name);
  shrinkIntoCorral();
  eraseRange(69, 99);

  fast.report(writer->sequence());
  slow.report(200);
  churnUntilCompaction(99);
  // One record in 64 slots is due for a shrink, but the slow reader is still inside the corral,
  // which now starts just after the 200 it has read.
  EXPECT_EQ(queue().corralStart, 201U);
  EXPECT_EQ(writer->capacity(), 64U);
  EXPECT_TRUE(writer->validate());

  // Reaching the end of the corral is enough: the report itself sets off the shrink that was held
  // back, with no further write.
  slow.report(231);
  EXPECT_EQ(writer->capacity(), 32U);
  EXPECT_TRUE(writer->validate());
}

TEST_F(WriterQueueTest, TheEntryThatOutlivesItsCorralIsReplacedLikeAnyOther) {
  open();
  ScriptedReader reader(handler, name);
  shrinkIntoCorral();
  reader.report(231);
  // Everything has been read, so only the last entry is left: the one for slot 99, which key 99
  // moved out of.
  ASSERT_THAT(queue().entries, ElementsAre(Entry{231, 99}));
  ASSERT_EQ(queue().corralStart, 0U);

  // 69 more records make 100, which brings slot 99 back into use. Its old entry must then give way
  // to the new one.
  putRange(100, 169);
  EXPECT_EQ(writer->members(), 100U);
  EXPECT_EQ(liveEntriesOf(99), 1U);
  EXPECT_TRUE(writer->validate());
}

TEST_F(WriterQueueTest, ClearingTheCorralWakesSleepingReaders) {
  open();
  ScriptedReader sleeper(handler, name);
  ScriptedReader last(handler, name);
  shrinkIntoCorral();
  sleeper.report(231);
  sleeper.sleep();
  // One short of the end, so the corral stays and nobody is woken. The sleeper has read
  // everything, so it is the clearing alone that kicks it.
  last.report(230);
  ASSERT_EQ(counters().kickStat3, 0U);

  last.report(231);
  ASSERT_EQ(counters().kickStat3, 1U);
  EXPECT_TRUE(eventually([&] { return sleeper.kicks() == 1; }));
}

TEST_F(WriterQueueTest, AShrinkWaitsForAnOpenDirectOperation) {
  open();
  ScriptedReader reader(handler, name);
  shrinkIntoCorral();
  eraseRange(70, 100);
  *writer->directUpdate(69) = TestRecord(69, 2);
  reader.report(writer->sequence());
  // The pointer from directUpdate leads into a slot, and a shrink could move that record away, so
  // the shrink is put off until directCommit, which then carries it out.
  EXPECT_EQ(writer->capacity(), 64U);

  writer->directCommit();
  EXPECT_EQ(writer->capacity(), 32U);
  EXPECT_THAT(recordsOf(*writer), ElementsAre(TestRecord(69, 2)));
  EXPECT_TRUE(writer->validate());
}

} // namespace
} // namespace Testing
