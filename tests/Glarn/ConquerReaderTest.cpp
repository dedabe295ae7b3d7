// SPDX-License-Identifier: Apache-2.0
#include "ReaderFixture.h"
#include <Glarn/ConquerReader.h>
#include <support/Process.h>
#include <support/Seed.h>
#include <support/Wait.h>

#include <filesystem>
#include <random>
#include <vector>

namespace Glarn {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Optional;

/// The least that follows a queue: it notes what it is told.
struct Follower final : ConquerReader::Owner {
  // The reader is handed this object as its owner and the counters by reference, and
  // counters.sequence serves as the point from which a walk starts.
  Follower(Orvo::Platform::DebugHandler& handler, RootPath const& root)
      : conquer(handler, root, *this, counters) {}

  /// Never attached, so the queue's reads go unreported.
  Grace::Report noReport;

  /// Starts after a sequence, as a shadow does once it has copied the table.
  void start(std::uint64_t sequence = 0) {
    // A failed assertion returns from start() alone, so the calling test goes on. The sequence is
    // stored before it is reported, because the walk that the writer's answer sets off begins
    // after counters.sequence.
    ASSERT_TRUE(conquer.initialize(noReport));
    counters.sequence = sequence;
    conquer.sendSequence(sequence);
  }

  // Both conditions are needed: an empty queue is quiesced straight after initialize(), before
  // conquer has been enabled.
  bool settles() {
    return eventually([&] { return conquer.conquerEnabled() && conquer.quiesced(); });
  }

  // The slot is noted before onSlot runs, so a callback that looks at slots.size() counts the one
  // it is handling. Returning false says that the change was not applied, which adds to
  // doSlotFailures.
  bool doSlot(std::uint32_t slot, std::uint64_t /*sequence*/) override {
    slots.push_back(slot);
    return onSlot(slot);
  }
  double yieldTime() const override { return slice; }
  std::uint32_t sample() const override { return 8; }
  // Jumps to the end of the queue without delivering what lies between. The count goes up first,
  // so a resync is counted even if latestSequence() then finds damage, and the sequence must be
  // set before enable() starts from it.
  void resync() override {
    ++resyncs;
    counters.sequence = conquer.latestSequence();
    conquer.enable();
  }
  void maybeEnableConquer() override { conquer.enable(); }
  // Detaches at once, so that no walk goes on in a damaged queue.
  void corruptionDetected(std::string const& message) override {
    corruption = message;
    conquer.detach();
  }
  void handleDisconnect() override { ++disconnects; }

  std::function<bool(std::uint32_t)> onSlot = [](std::uint32_t) { return true; };
  double slice = 0;
  std::vector<std::uint32_t> slots;
  std::string corruption;
  int resyncs = 0;
  int disconnects = 0;
  ReaderCounters counters;
  // Declared last, so that it is built after the counters it is given and destroyed before them.
  ConquerReader conquer;
};

// The follower is a member and the rest of the rig a base, so the follower goes first and the
// handler and root outlive it.
struct QueueRig : ReaderRig {
  /// Updates one key until the writer has switched files.
  void switchFiles(TestKey const& key) {
    // Stops at the first write after which the compaction count has moved, so the key's latest
    // change has a sequence that depends on how much the file held.
    for (auto const before = writer.writerCounters().compactions;
         writer.writerCounters().compactions == before;)
      write(key);
  }

  Follower follower{handler, root};
};

// The rig is separate from the fixture so that a test can also make a fresh one for each turn of a
// loop.
struct ConquerReaderTest : testing::Test, QueueRig {};

TEST_F(ConquerReaderTest, DeliversTheLatestChangeOfEachSlotInOrder) {
  follower.start();
  ASSERT_TRUE(follower.settles());
  // These are sequences 1 to 6. Slot 2 was last changed at 3, slot 1 at 5 and slot 0 at 6, which
  // gives the order 2, 1, 0; sequences 1, 2 and 4 are superseded and make up the three skipped.
  for (std::uint32_t const id : {0, 1, 2, 0, 1, 0})
    write(id);
  // Writing does not run the walk, so all six changes are queued before the first is delivered.
  EXPECT_FALSE(follower.conquer.quiesced());
  ASSERT_TRUE(follower.settles());
  EXPECT_THAT(follower.slots, ElementsAre(2, 1, 0));
  EXPECT_EQ(follower.counters.notificationsSkipped, 3U);
  EXPECT_TRUE(eventually([&] { return writer.quiesced(); }));

  // Both files grow and are switched several times before the next walk.
  follower.slots.clear();
  // The upper bound is exclusive: 5000 - 3 = 4997 new slots, each changed once and so delivered in
  // the order of writing.
  writeRange(3, 5000);
  ASSERT_TRUE(follower.settles());
  EXPECT_EQ(follower.slots.size(), 4997U);
  EXPECT_TRUE(std::ranges::is_sorted(follower.slots));
  EXPECT_EQ(follower.resyncs, 0);
}

TEST_F(ConquerReaderTest, ResumesAfterAnySequenceWhetherOrNotItIsStillQueued) {
  follower.start();
  ASSERT_TRUE(follower.settles());
  // Slot n is changed at 10 * (n + 1); the compaction drops what lies between.
  for (std::uint32_t id = 0; id < 5; ++id)
    for (int i = 0; i < 10; ++i)
      write(id);
  switchFiles(5);

  // Steps of 5 hit both a slot's last change and a superseded one. After 25, slots 2 to 5 remain,
  // which is 6 - 25 / 10 = 4; after 10, slot 0 is done and 5 remain; after 55, slot 5 is still to
  // come, as its latest change is later than that.
  for (std::uint64_t sequence = 0; sequence <= 55; sequence += 5) {
    follower.slots.clear();
    // Setting the sequence back and enabling again repeats the walk from there without a new
    // handshake.
    follower.counters.sequence = sequence;
    follower.conquer.enable();
    ASSERT_TRUE(follower.settles());
    EXPECT_EQ(follower.slots.size(), 6 - sequence / 10) << "after " << sequence;
  }
}

TEST_F(ConquerReaderTest, ANotificationThatIsSupersededWhileBeingAppliedComesAgainOnce) {
  // The first supersedes the notification within the same file, the second also moves the queue to
  // the other file.
  std::function<void()> const changes[] = {[&] { write(0); }, [&] { switchFiles(0); }};
  follower.start();
  for (auto const& change : changes) {
    ASSERT_TRUE(follower.settles());
    follower.slots.clear();
    // Slot 0 is valid on arrival, is changed during its own callback and is then refused. Slot 1
    // follows, and slot 0 comes once more, however many writes the change took. That is one
    // failure per kind of change.
    follower.onSlot = [&](std::uint32_t) {
      EXPECT_TRUE(follower.conquer.validateNotif());
      if (follower.slots.size() == 1)
        change();
      return follower.conquer.validateNotif();
    };
    writeRange(0, 2);
    ASSERT_TRUE(follower.settles());
    EXPECT_THAT(follower.slots, ElementsAre(0, 1, 0));
  }
  EXPECT_EQ(follower.counters.doSlotFailures, 2U);
}

TEST_F(ConquerReaderTest, NoChangeIsSkippedWhenTheFileIsRefilledUnderAWalk) {
  follower.start();
  ASSERT_TRUE(follower.settles());
  // The first change of slot 0 is superseded by the second, so the walk meets a tombstone at its
  // very start, and the interruption strikes there.
  for (std::uint32_t const id : {0, 0, 1, 2})
    write(id);
  Interruption const compactions(handler, "is tombstoned", [&] {
    // Two switches bring the writer back to the file that the walk is reading, which now holds
    // other entries at the same positions.
    switchFiles(2);
    switchFiles(2);
  });
  ASSERT_TRUE(follower.settles());
  EXPECT_THAT(follower.slots, ElementsAre(0, 1, 2));
}

TEST_F(ConquerReaderTest, AWalkYieldsAndPausesAndGoesOnWhereItWas) {
  writeRange(0, 20);
  // Practically any elapsed time exceeds this slice, so the walk yields whenever it looks at the
  // clock. With a sample of 8 that happens once in the first ten slots and once more in the other
  // ten.
  follower.slice = 1e-12;
  follower.onSlot = [&](std::uint32_t slot) {
    // Pausing from within the callback still lets slot 9 complete, so slots 0 to 9 make ten.
    follower.conquer.notifying(slot != 9);
    return true;
  };
  follower.start();
  ASSERT_TRUE(eventually([&] { return follower.conquer.stop(); }));
  EXPECT_EQ(follower.slots.size(), 10U);
  EXPECT_EQ(follower.counters.conquerYields, 1U);

  follower.conquer.notifying(true);
  ASSERT_TRUE(follower.settles());
  EXPECT_EQ(follower.slots.size(), 20U);
  EXPECT_EQ(follower.counters.conquerYields, 2U);
}

TEST_F(ConquerReaderTest, ACallbackMayDetachInTheMiddleOfAWalk) {
  for (bool const applied : {true, false}) {
    writeRange(0, 3);
    follower.slots.clear();
    // Whichever answer the callback gives, the walk must end with it: slots 1 and 2 are queued but
    // not delivered. After the detach neither query may claim a valid or settled queue.
    follower.onSlot = [&](std::uint32_t) {
      follower.conquer.detach();
      EXPECT_FALSE(follower.conquer.validateNotif() || follower.conquer.quiesced());
      return applied;
    };
    follower.conquer.notifying(true);
    follower.start();
    ASSERT_TRUE(eventually([&] { return !follower.conquer.connected(); }));
    EXPECT_THAT(follower.slots, ElementsAre(0));
  }
  // A detach that the owner asked for itself is not reported back as a disconnect.
  EXPECT_EQ(follower.disconnects, 0);
}

TEST(ConquerReaderAck, ResynchronisesOnlyIfTheWriterHasDroppedWhatWasNotReported) {
  for (int const missed : {0, 1}) {
    QueueRig rig;
    rig.switchFiles(0);
    // A follower that stands exactly at minSeq has missed nothing and goes on; one that stands a
    // single sequence below it has to resynchronise.
    rig.follower.start(rig.openFiles().conquer().minSeq.load() - missed);
    ASSERT_TRUE(rig.follower.settles());
    EXPECT_EQ(rig.follower.resyncs, missed);
  }
}

TEST_F(ConquerReaderTest, ResynchronisesOnceAfterATimeWithoutTheWriter) {
  follower.start();
  ASSERT_TRUE(follower.settles());
  writer.detach();
  ASSERT_TRUE(eventually([&] { return follower.disconnects == 1; }));

  // The writer must be back before the follower connects. Nothing was written meanwhile, so it is
  // the break itself that calls for the resync.
  writer.initialize();
  follower.conquer.doConnect();
  EXPECT_FALSE(follower.conquer.quiesced());
  // The second report comes over the same connection and must not cause another resync.
  for (int report = 0; report < 2; ++report) {
    follower.conquer.sendSequence(0);
    ASSERT_TRUE(eventually([&] { return follower.conquer.conquerReady(); }));
    EXPECT_EQ(follower.resyncs, 1);
  }
  EXPECT_EQ(follower.counters.connections, 2U);
}

TEST_F(ConquerReaderTest, AnEmptyQueueIsAtSequenceZeroWhateverItsEntriesHold) {
  // Fills an entry without advancing the position. The position decides what is in the queue, so
  // sequence 7 must not be seen.
  openFiles().conquer().table[0].store(7, 0);
  ASSERT_TRUE(follower.conquer.initialize(follower.noReport));
  EXPECT_EQ(follower.conquer.latestSequence(), 0U);
  EXPECT_TRUE(follower.conquer.quiesced());
}

TEST_F(ConquerReaderTest, AFileThatIsRefilledWhileBeingReadIsNoCorruption) {
  write(0);
  ASSERT_TRUE(follower.conquer.initialize(follower.noReport));
  // The writer has left the file and made it smaller, but has yet to set its position back.
  OpenFiles files = openFiles();
  // The new file is complete before the reference moves to it, and only then does the old position
  // become absurd. The reader has to notice the move before judging position 5000, and finds
  // sequence 9 in the second file.
  Interruption const compaction(handler, "ConquerReader::doResize() successful", [&] {
    files.conquer(2).table[0].store(9, 0);
    files.conquer(2).table.currentPos.store(1);
    files.conquer(1).currentTable.setRefAtomic(Conquer::secondary, 1);
    files.conquer(1).table.currentPos.store(5000);
  });
  EXPECT_EQ(follower.conquer.latestSequence(), 9U);
}

TEST(ConquerReaderDamage, ADamagedQueueIsReportedToTheOwner) {
  struct Case {
    char const* reported;
    void (*damage)(Conquer::Header&);
  };
  Case const cases[] = {
      {"unexpected sequence in active queue, lastSeq:3 notifSeq:3",
       [](auto& queue) { queue.table[3].store(3, 0); }},
      {"unexpected position in active queue, currentPos:3 tablePos:1",
       [](auto& queue) { queue.table.currentPos.store(1); }},
      {"out-of-range index:3 max:2",
       [](auto& queue) {
         // The follower stands at index 3, which a table of two entries does not have.
         queue.table.notifications = {9, 2};
         queue.currentTable.setRefAtomic(Conquer::primary, 1);
       }},
      {"requesting to map",
       [](auto& queue) {
         queue.table.notifications = {9, noSlot};
         queue.currentTable.setRefAtomic(Conquer::primary, 1);
       }},
      {"bad tableId: 2", [](auto& queue) { queue.currentTable.setRefAtomic(2, 1); }},
      // A queue that ends before the follower's sequence is not the one that it was following.
      {"unexpected sequence in active queue, lastSeq:3 notifSeq:1",
       [](auto& queue) {
         // The two entries left have sequences below the follower's 3. Unlike the second case, the
         // reference is stored too, and the cut shows by sequence instead of by position.
         queue.table.currentPos.store(2);
         queue.currentTable.setRefAtomic(Conquer::primary, 1);
       }},
  };
  for (auto const& [reported, damage] : cases) {
    SCOPED_TRACE(reported);
    QueueRig rig;
    rig.writeRange(0, 3);
    rig.follower.start();
    ASSERT_TRUE(rig.follower.settles());
    // Leaves one unread change, sequence 4 at index 3, and the damage is done before the follower
    // gets to run.
    rig.write(3);
    OpenFiles files = rig.openFiles();
    damage(files.conquer());
    ASSERT_TRUE(eventually([&] { return !rig.follower.corruption.empty(); }));
    EXPECT_THAT(rig.follower.corruption, HasSubstr(reported));
  }
}

TEST_F(ConquerReaderTest, ABadHeaderIsRefusedAndOnlyCorruptionLeavesTheMarker) {
  LogCapture log;
  // The queue is in the first file at this point, so the refusal shows that both headers are
  // checked.
  ++openFiles().conquer(2).version;
  EXPECT_FALSE(follower.conquer.initialize(follower.noReport));
  EXPECT_THAT(marker(), Optional(HasSubstr("it has notification queues of version 8")));

  // The marker of the first refusal has to go, or the second could not be seen to leave none.
  std::filesystem::remove(root.path() + "/" + Mem::corruptionFileName);
  std::filesystem::remove(root.path() + "/conquer.2");
  EXPECT_FALSE(follower.conquer.initialize(follower.noReport));
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_FALSE(follower.conquer.connected());
}

TEST_F(ConquerReaderTest, AQueueThatIsMadeAnewWhileItsFilesAreOpenedIsNoCorruption) {
  LogCapture const log;
  Interruption const restart(handler, "ConquerTable::Header()", [&] { makeTableAnew(); });
  EXPECT_FALSE(follower.conquer.initialize(follower.noReport));
  EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(ConquerReaderTest, DamageThatAResynchronisationFindsIsReportedToTheOwner) {
  // Drops the early changes, so that a follower starting from 0 must resynchronise. The damage
  // comes after start() but before the writer's answer is handled, so it is resync() that runs
  // into it.
  switchFiles(0);
  follower.start();
  openFiles().conquer().currentTable.setRefAtomic(2, 1);
  ASSERT_TRUE(eventually([&] { return !follower.corruption.empty(); }));
  EXPECT_THAT(follower.corruption, HasSubstr("bad tableId: 2"));
  EXPECT_EQ(follower.resyncs, 1);
}

TEST(ConquerReaderChurn, NoChangeIsLostWhileTheWriterSwitchesAndResizesFiles) {
  TableDir directory;
  Orvo::Platform::DebugHandler handler("reader");
  std::mt19937 random(seed());
  Process process([&](Channel const& parent) {
    TestWriter writer(handler, "table", sharedWriterOptions, "");
    writer.initialize();
    parent.send("ready");
    parent.receive();
    TestRecord removed;
    for (std::uint32_t burst = 1; burst <= 400; ++burst) {
      // The shift applies to random() % 12, giving 1 to 2048 keys. The removals start at 10, so a
      // burst of 8 keys or fewer removes nothing.
      std::uint32_t const keys = 1U << random() % 12;
      for (std::uint32_t i = 0; i < 2000; ++i)
        writer.write(TestRecord(i % keys, burst), true);
      for (std::uint32_t id = 10; id < keys; ++id)
        writer.remove(id, removed);
      Orvo::Platform::EventLoop::runUntil([] { return false; }, 0);
    }
    parent.send("done");
    // Keeps the writer alive after its last burst, so that the follower can drain the queue
    // without a disconnect.
    parent.receive();
  });
  process.receive();

  TestReader reader(handler, "table");
  ASSERT_TRUE(reader.initialize());
  std::map<std::uint32_t, TestRecord> copy;
  RootPath const root = reader.rootPath();
  Follower follower(handler, root);
  follower.onSlot = [&](std::uint32_t slot) {
    // Indexing creates the entry that getValue() fills, so an empty slot's entry is erased again.
    // No validation is needed: a later change of the slot brings another notification.
    if (!reader.getValue(slot, copy[slot]))
      copy.erase(slot);
    return true;
  };
  follower.start();
  ASSERT_TRUE(follower.settles());
  process.send("go");
  process.receive();
  ASSERT_THAT(follower.corruption, IsEmpty());
  ASSERT_TRUE(follower.settles());

  EXPECT_EQ(follower.resyncs, 0);
  // The count shows a removal that was missed, the lookups below a record that is stale or in the
  // wrong slot.
  EXPECT_EQ(copy.size(), reader.members());
  for (auto const& [slot, record] : copy) {
    bool found = false;
    EXPECT_EQ(reader.lookup(record.key(), found, nullptr), record) << "slot " << slot;
  }
}

} // namespace
} // namespace Glarn
