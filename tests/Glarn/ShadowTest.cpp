// SPDX-License-Identifier: Apache-2.0
#include <Orvo/EventLoopTesting.h>
#include <support/ShadowRig.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using namespace Testing;
using Events = Follower::Events;
using testing::HasSubstr;
using testing::IsEmpty;
namespace EventLoop = Orvo::Platform::EventLoop;

// A fixed number of turns, for tests that expect nothing to happen and so have no condition to
// wait for.
void turnTheLoop() {
  for (int turn = 0; turn < 10; ++turn)
    EventLoop::poll();
}

// Looks at the first character alone, so that "disconnect" and "ready" do not count.
std::size_t removals(Events const& events) {
  return std::ranges::count(events, '-', [](std::string const& event) { return event[0]; });
}

/// Runs for a shadow of whole values and for one of keys.
class Shadow : public testing::TestWithParam<bool> {
protected:
  bool keyshadow() const { return GetParam(); }

  // Catching up comes first, since a shadow that is merely behind would differ from the table
  // without being wrong.
  testing::AssertionResult inStep(Follower const& one) const {
    if (!one.catchesUp())
      return testing::AssertionFailure() << "the shadow does not catch up: " << one.corruption;
    return one.mirrors(recordsOf(*table));
  }

  /// Attaches `follower`, and lets the writer learn of it.
  void follow() {
    ASSERT_TRUE(follower->initialize());
    turnTheLoop();
    follower.take();
  }

  std::string fileNamed(char const* name) const { return dir.path() / shadowedName / name; }

  // Opening for input as well as output keeps the file from being truncated, so that the bytes
  // around the patch survive.
  void overwrite(char const* name, std::string_view bytes, std::size_t offset = 0) const {
    std::fstream(fileNamed(name), std::ios::in | std::ios::out | std::ios::binary)
        .seekp(static_cast<std::streamoff>(offset))
        .write(bytes.data(), std::ssize(bytes));
  }

  /// Makes changes, then stops the writer and leaves its queue as if it had never made them.
  void loseNotificationsOf(std::function<void()> const& changes) {
    // The queue is saved before the changes and put back after the writer has stopped, so that the
    // writer cannot write over it again. The slots are left alone and keep the changes, which a
    // shadow can then find only by comparing them.
    std::ifstream file(fileNamed("conquer.1"), std::ios::binary);
    std::string const queue(std::istreambuf_iterator<char>(file), {});
    changes();
    table.stop();
    overwrite("conquer.1", queue);
  }

  // The directory comes first, so that it outlives the table and the shadow whose files lie in it.
  TableDir dir;
  ShadowedTable table;
  Follower follower{{.keyshadow = keyshadow(), .notifyFlush = true}};
};

INSTANTIATE_TEST_SUITE_P(Glarn, Shadow, testing::Bool(),
                         [](auto const& info) { return info.param ? "keys" : "values"; });

TEST_P(Shadow, CopiesTheTableFollowsItAndTakesEverythingBackOnDetach) {
  table.putRange(0, 3);
  EXPECT_EQ(follower->mountStatus(), 0);
  ASSERT_TRUE(follower->initialize());
  EXPECT_EQ(follower.take(), (Events{"+2", "+1", "+0", "ready"}));
  EXPECT_TRUE(eventually([&] { return follower->mountStatus() == 2; })); // The writer has answered.
  EXPECT_EQ(follower->ulmoId(), table->ulmoId());

  table.put(0, 1);
  table.put(3);
  table.erase(1);
  table.put(4);
  table.erase(2);
  // Calling this on an attached shadow does no second copy: the changes are still unread
  // afterwards and arrive through the queue.
  ASSERT_TRUE(follower->initialize());
  EXPECT_FALSE(follower->quiesced());
  EXPECT_TRUE(inStep(follower));
  EXPECT_EQ(follower.take(), (Events{"+0", "+3", "-1", "+4", "-2"}));
  EXPECT_EQ(follower->sequence(), table->sequence());
  EXPECT_TRUE(eventually([&] { return table->quiesced(); }));

  follower->detach();
  follower->detach();
  // The flush runs in the opposite order to a copy, which later gives +3, +4, +0. Key 4 stands
  // between the others because it took over the slot that 1 had left. The second detach() adds
  // nothing.
  EXPECT_EQ(follower.take(), (Events{"-0", "-4", "-3"}));
  EXPECT_TRUE(follower.mirrors({}));
  EXPECT_EQ(follower->mountStatus(), 0);
  EXPECT_FALSE(follower->quiesced());

  ASSERT_TRUE(follower->initialize());
  table.put(5);
  EXPECT_TRUE(inStep(follower));
  EXPECT_EQ(follower.take(), (Events{"+3", "+4", "+0", "+5"})) << "ready is said only once";
}

// A table that is not there yet is no failure: mountStatus() tells it.
TEST_P(Shadow, FailsToAttachWithoutATableAndReadsAsEmpty) {
  table->cleanup();
  LogCapture const log;
  EXPECT_FALSE(follower->initialize());
  EXPECT_THAT(log.lines(), IsEmpty());
  // Starts as true, so that the lookup has to clear it.
  bool found = true;
  EXPECT_EQ(follower->lookup(1, found, nullptr), TestRecord());
  EXPECT_FALSE(found);
  EXPECT_TRUE(follower.mirrors({}));
}

// The first hundred records are there for the copy, and the next hundred arrive after attaching
// and come through the queue. Both ways must therefore yield, and each has a counter of its own.
TEST_P(Shadow, AnAsynchronousCopyAndTheWalkRunInSlicesAndOnlyWhileNotifying) {
  table.putRange(0, 100);
  Follower late({.keyshadow = keyshadow(), .asynchronous = true});
  late->yieldTimeIs(1e-12);
  late->sampleIs(0); // Even so, each slice gets something done.
  late->notifying(false);
  ASSERT_TRUE(late->initialize());
  table.putRange(100, 200);
  turnTheLoop();
  EXPECT_THAT(late.take(), IsEmpty());

  late->notifying(true);
  EXPECT_TRUE(inStep(late));
  EXPECT_EQ(std::ranges::count(late.take(), "ready"), 1);
  EXPECT_GT(late->readerCounters().syncYields, 0);
  EXPECT_GT(late->readerCounters().conquerYields, 0);

  late->detach();
  EXPECT_THAT(late.take(), IsEmpty()) << "a flush is silent unless it is asked for";
}

TEST_P(Shadow, ACallbackCanPauseTheFirstCopy) {
  table.putRange(0, 3);
  // Pauses at "+1" and at no other event, so the copy that initialize() runs stops with one record
  // and "ready" still to come.
  follower.onEvent = [&](std::string const& event) { follower->notifying(event != "+1"); };
  ASSERT_TRUE(follower->initialize());
  turnTheLoop();
  EXPECT_EQ(follower.take(), (Events{"+2", "+1"}));
  EXPECT_FALSE(follower->quiesced());

  follower->notifying(true);
  EXPECT_TRUE(inStep(follower));
  EXPECT_EQ(follower.take(), (Events{"+0", "ready"}));
}

TEST_P(Shadow, AnEmptyTableIsReadyOnceEvenIfPausedBeforeItsCopy) {
  Follower late({.keyshadow = keyshadow(), .asynchronous = true});
  late->notifying(false);
  ASSERT_TRUE(late->initialize());
  turnTheLoop();
  // Put while the shadow is paused before its copy, so that the table is no longer empty when the
  // copy starts. Whichever way the record arrives, "ready" must not be said twice.
  table.put(1);
  late->notifying(true);
  EXPECT_TRUE(inStep(late));
  EXPECT_EQ(std::ranges::count(late.take(), "ready"), 1);
}

// The two changes end in one slot, which goes from key 1 to key 2, so the shadow announces "-1"
// and "+2" at the same sequence. At "-1" neither key may be found; at "+2" the new one must be.
TEST_P(Shadow, ACallbackSeesItsEntryAsAnnounced) {
  table.putRange(0, 2);
  follow();
  table.erase(1);
  table.put(2);
  std::uint64_t const sequence = table->sequence();
  auto const generationOf = [&](std::uint32_t id) {
    bool found = false;
    TestRecord const& record = follower->lookup(id, found, nullptr);
    // A key that is not found yields a record of generation 0, so the two answers have to agree.
    EXPECT_EQ(found, record.generation != 0);
    return record.generation;
  };

  follower.onEvent = [&](std::string const& event) {
    // The put() further down causes an event of its own with a higher sequence. It returns here,
    // as otherwise each event would change the table again.
    if (follower->sequence() != sequence)
      return;
    EXPECT_EQ(generationOf(1), 0);
    EXPECT_EQ(generationOf(0), 1);
    if (event == "-1") {
      EXPECT_EQ(generationOf(2), 0);
      return;
    }
    EXPECT_EQ(generationOf(2), 1);
    EXPECT_NO_THROW(follower->validateVersionAnchor());
    // The slot now holds generation 2, but the callback still gets the record it was called for.
    // validateVersionAnchor() is how an owner notices that the slot has moved on.
    table.put(2, 2);
    EXPECT_EQ(generationOf(2), 1);
    EXPECT_THROW(follower->validateVersionAnchor(), Mem::VersionMismatchException);
  };
  EXPECT_TRUE(inStep(follower));
  EXPECT_EQ(follower.take(), (Events{"-1", "+2", "+2"}));
  // Of the seven lookups, three ask for the key being announced: 1 at "-1", and 2 twice at "+2".
  // The other four ask for 0 twice, for 2 at "-1" and for 1 at "+2".
  EXPECT_EQ(follower->readerCounters().inFlightHits, 3);
  EXPECT_EQ(follower->readerCounters().inFlightMisses, 4);
}

TEST_P(Shadow, ACopyThatIsBehindNeverAnswersWithAnotherKeysRecord) {
  table.putRange(0, 3);
  follow();
  auto const before = recordsOf(*table);
  table.put(0, 2);
  table.erase(1);
  table.put(7);
  table.erase(2);

  // Nothing has been polled, so both shadows still list 0, 1 and 2. One of values answers from its
  // own copy. One of keys reads the table's slots, sees the new value of 0 and must leave out 1
  // and 2, whose slots have changed hands or are empty.
  EXPECT_EQ(recordsOf(*follower), keyshadow() ? std::vector{TestRecord(0, 2)} : before);
  bool found = false;
  TestRecord buffer;
  EXPECT_EQ(follower->lookup(1, found, &buffer), keyshadow() ? TestRecord() : TestRecord(1, 1));
  EXPECT_EQ(found, !keyshadow());
  EXPECT_EQ(follower->readerCounters().keyMismatches, keyshadow() ? 2 : 0);
  // A direct lookup goes to the table itself and finds a key that the shadow has yet to hear of.
  EXPECT_EQ(follower->directLookup(7, found, &buffer), TestRecord(7, 1));
}

TEST_P(Shadow, AWalkGoesOnFromAKeyThatIsGoneAfterTheArrayHasShrunk) {
  table.putRange(0, 2000);
  follow();
  TestRecord value;
  // The hint remembers a place in an array that is much smaller by the time it is used, so next()
  // has to find its way by the key.
  Glarn::IterHint hint;
  ASSERT_TRUE(follower->first(value, hint));
  TestKey const gone = value.key();
  table.erase(gone.id);
  table.eraseRange(8, 2000);
  ASSERT_TRUE(inStep(follower));

  ASSERT_TRUE(follower->next(gone, value, hint));
  // The erased key was the first in the walk's order, so its successor is now the first record of
  // the table.
  EXPECT_EQ(value, recordsOf(*table).front());
  EXPECT_FALSE(follower->next(recordsOf(*table).back().key(), value, hint));
  EXPECT_EQ(value, TestRecord());
}

TEST_P(Shadow, ARecordThatTheWriterMovesIsNotReportedAsRemoved) {
  table.putRange(0, 2000);
  follow();
  // The loop turns after each removal, so that the shadow meets the writer's moves one by one.
  // Five records stay, and a move must not appear as a removal. A shadow of values compares a
  // moved record and stays silent, whereas one of keys has nothing to compare and announces it
  // again.
  for (std::uint32_t id = 0; id < 1995; ++id) {
    table.erase(id);
    turnTheLoop();
  }
  EXPECT_TRUE(inStep(follower));
  Events const events = follower.take();
  EXPECT_EQ(removals(events), 1995);
  EXPECT_EQ(events.size() > 1995, keyshadow()) << "only a key shadow cannot tell that it is equal";
  EXPECT_GT(follower->readerCounters().indexMoves, 0);
  EXPECT_GT(follower->readerCounters().storeShrinks, 0);
}

TEST_P(Shadow, MovedRecordsStayWhileItIsBehindAndThroughAResynchronisation) {
  table.putRange(0, 4000);
  follow();
  table.stop();
  ASSERT_TRUE(eventually([&] { return follower->mountStatus() == 1; }));
  table.start();
  for (std::uint32_t id = 0; id < 4000; ++id)
    if (id % 200 != 199)
      table.erase(id);
  // The survivors are 199, 399 and so on up to 3999, twenty in all. With a capacity below 199 none
  // of them can still be where it was first put, so each must have moved.
  ASSERT_LT(table->capacity(), 199);

  auto const staying = recordsOf(*table);
  // The shadow has read nothing of the removals, so it may list more than the table has, but the
  // moved records must be among them.
  EXPECT_THAT(recordsOf(*follower), testing::IsSupersetOf(staying));
  bool found = false;
  EXPECT_EQ(follower->lookup(3999, found, nullptr), TestRecord(3999, 1));

  ASSERT_TRUE(follower->initialize());
  EXPECT_TRUE(inStep(follower));
  EXPECT_EQ(removals(follower.take()), 4000 - staying.size());
}

// There is no turn of the loop after attaching, so the writer does not know of a reader whose
// place in the queue it should keep. The notifications that the shadow needs are pruned, and it
// has to compare the slots instead.
TEST_P(Shadow, ResynchronisesWhenTheQueueWasPrunedBeforeTheWriterKnewOfIt) {
  table.putRange(0, 3000);
  ASSERT_TRUE(follower->initialize());
  follower.take();
  table.eraseRange(10, 3000);
  while (table->writerCounters().prunedNotifications < 10000) {
    table.putRange(5, 1000, 2);
    table.eraseRange(10, 1000);
  }

  EXPECT_TRUE(inStep(follower));
  EXPECT_EQ(follower->readerCounters().resyncs, 1);
  Events const events = follower.take();
  // Key 0 is untouched throughout. A shadow of keys cannot tell and announces it again, while one
  // of values finds it equal.
  EXPECT_EQ(std::ranges::count(events, "+0"), keyshadow() ? 1 : 0);
  EXPECT_EQ(std::ranges::count(events, "ready"), 0);
}

TEST_P(Shadow, FindsChangesWhoseNotificationsDiedWithTheWriter) {
  table.putRange(0, 3);
  follow();
  loseNotificationsOf([&] {
    table.put(0, 2);
    table.put(3);
    table.erase(1);
  });
  ASSERT_TRUE(eventually([&] { return follower->mountStatus() == 1; }));
  EXPECT_EQ(follower.take(), Events{"disconnect"});
  // Succeeds although the writer is gone: the shadow stays attached with status 1 and keeps what
  // it has.
  ASSERT_TRUE(follower->initialize());
  EXPECT_EQ(follower->mountStatus(), 1);

  table.start();
  // Makes sure of the premise: keys 0, 2 and 3 are in the slots, although the queue knows nothing
  // of the last changes.
  ASSERT_EQ(table->members(), 3);
  ASSERT_TRUE(follower->initialize());
  EXPECT_TRUE(eventually([&] { return follower->mountStatus() == 2; }));
  EXPECT_TRUE(inStep(follower));
}

TEST_P(Shadow, CopiesATableWhoseQueueIsEmpty) {
  loseNotificationsOf([&] { table.put(1); });
  ASSERT_TRUE(follower->initialize());
  // The copy is taken from the slots, so it has the record even though the queue's sequence is
  // still 0.
  EXPECT_EQ(follower->sequence(), 0);
  EXPECT_TRUE(follower.mirrors({TestRecord(1, 1)}));
}

TEST_P(Shadow, AQueueThatHasGoneBackIsCorruption) {
  table.put(0);
  follow();
  loseNotificationsOf([&] {
    table.put(1);
    // The shadow must read the second notification before the queue is put back. It then stands at
    // 2 and the writer at 1, which no mere delay can explain.
    ASSERT_TRUE(inStep(follower));
  });
  ASSERT_TRUE(eventually([&] { return follower->mountStatus() == 1; }));
  table.start();

  LogCapture const log;
  EXPECT_FALSE(follower->initialize());
  EXPECT_THAT(follower.corruption, HasSubstr("bad reader sequence:2 writer sequence:1"));
  EXPECT_TRUE(follower.mirrors({}));
}

// One shadow meets the bad slot count while it walks the queue, the other in its first copy, which
// is scheduled but has not run when the header is overwritten. Neither may report a removal,
// because an unreadable slot says nothing about its key.
TEST_P(Shadow, ASlotThatCannotBeReadIsCorruptionAndNoRemoval) {
  table.putRange(0, 2);
  Follower walking({.keyshadow = keyshadow()});
  Follower copying({.keyshadow = keyshadow(), .asynchronous = true});
  ASSERT_TRUE(walking->initialize());
  turnTheLoop();
  walking.take();
  ASSERT_TRUE(copying->initialize());
  table.put(1, 2);
  Mem::VerU32 const beyondTheFile{1000, 1 << 20};
  overwrite("slots", {reinterpret_cast<char const*>(&beyondTheFile), sizeof beyondTheFile},
            offsetof(Glarn::SlotTable::Header, numSlots));

  LogCapture const log;
  turnTheLoop();
  for (Follower* const one : {&walking, &copying}) {
    EXPECT_EQ(one->take(), Events{"corrupt"});
    EXPECT_THAT(one->corruption, HasSubstr("SlotReader::doResize() requesting to map"));
  }
}

TEST_P(Shadow, DestroyingOrDisowningIsSilentAndCancelsWhatIsScheduled) {
  table.putRange(0, 3);
  follow();
  Follower late({.keyshadow = keyshadow(), .asynchronous = true, .notifyFlush = true});
  ASSERT_TRUE(late->initialize());
  late.destroyShadow();

  // Disowning inside the first callback has to drop the two additions that are still waiting. It
  // is silent even for a shadow that announces its flush, so 1 and 2 are not reported either.
  follower.onEvent = [&](std::string const&) { follower->disown(); };
  table.erase(0);
  table.put(3);
  table.put(4);
  turnTheLoop();
  EXPECT_EQ(follower.take(), Events{"-0"});
  EXPECT_FALSE(follower->initialize());
  EXPECT_THAT(late.take(), IsEmpty());
}

/// Takes a shadow through every kind of callback, and has it detach in the nth. False if there were
/// fewer than that.
bool detachInCallback(Glarn::ShadowOptions options, int nth) {
  TableDir const dir;
  ShadowedTable table;
  Follower follower(options);
  int heard = 0;
  follower.onEvent = [&](std::string const& event) {
    // From the nth event on, the shadow is detaching, and what is still heard can only be the
    // flush.
    if (++heard > nth) {
      EXPECT_EQ(event[0], '-') << event << " after the detach";
    }
    if (heard < nth)
      return;
    // With a flush that is announced, this is reached again for the removals that the detach
    // itself causes, so a nested detach() must do no harm.
    follower->detach();
    bool found = false;
    follower->lookup(0, found, nullptr);
    follower->directLookup(0, found, nullptr);
    EXPECT_FALSE(found);
  };
  // Once the shadow has detached, the remaining steps are skipped, but the loop still turns so
  // that work left on the schedule would show itself.
  auto const then = [&](std::function<void()> const& step) {
    if (heard < nth)
      step();
    turnTheLoop();
  };
  // An update, an addition, a slot that goes to another key, and a removal.
  auto const change = [&](std::uint32_t going, std::uint32_t coming) {
    // With (1, 3) the keys go from 0, 1, 2 to 0, 3, 4, and with (3, 5) on to 0, 5, 6.
    table.put(0, coming);
    table.put(coming);
    table.erase(going);
    table.put(coming + 1);
    table.erase(going + 1);
  };

  table.putRange(0, 3);
  bool const attached = follower->initialize();
  // A detach inside the synchronous copy makes initialize() return false. An asynchronous copy
  // runs later, so there it still returns true.
  EXPECT_EQ(attached, heard < nth);
  turnTheLoop();
  then([&] { change(1, 3); });
  then([&] { table.stop(); });
  then([&] {
    table.start();
    change(3, 5);
    follower->initialize();
  });
  then([&] { follower->detach(); });

  EXPECT_TRUE(follower.mirrors({}));
  EXPECT_EQ(follower->mountStatus(), 0);
  return heard >= nth;
}

TEST_P(Shadow, DetachingIsSafeFromEveryCallback) {
  LogCapture const log;
  for (bool const asynchronous : {false, true}) {
    Glarn::ShadowOptions const options{keyshadow(), asynchronous, true};
    int nth = 1;
    for (; detachInCallback(options, nth); ++nth)
      ASSERT_FALSE(HasFailure()) << "callback " << nth << ", asynchronous " << asynchronous;
    // There are 18 callbacks: 3 for the copy, 1 for ready, 5 for the walk, 1 for the disconnect, 5
    // for the resync and 3 for the flush. The 19th run is thus the first in which the detach does
    // not come. A change to the steps above changes this sum.
    EXPECT_EQ(nth, 19) << "the copy, ready, the walk, the disconnect, the resync and the flush";
  }
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_P(Shadow, ACallbackThatThrowsIsCalledAgainForTheSameChangeUntilItReturns) {
  table.putRange(0, 3);
  LogCapture const log;
  std::set<std::string> refused;
  follower.beforeEvent = [&](std::string const& event) {
    // Erasing the name as it throws lets the same event pass when it comes again.
    if (refused.erase(event) == 1)
      throw std::runtime_error("careless owner");
  };
  refused = {"+1"};
  // A synchronous copy runs inside initialize(), so the owner's exception reaches the caller. The
  // shadow is left empty although "+2" had already been taken, and a later attempt copies from the
  // start.
  EXPECT_THROW(follower->initialize(), std::runtime_error);
  EXPECT_TRUE(follower.mirrors({}));

  follow();
  refused = {"-1", "+0", "+7"};
  table.erase(1);
  table.put(0, 2);
  table.put(7);
  EXPECT_TRUE(inStep(follower));
  // A refused change is retried later and others may overtake it, so the order is open, but each
  // is taken once.
  EXPECT_THAT(follower.take(), testing::UnorderedElementsAre("-1", "+0", "+7"));

  // A writer that has died with its notifications unsent leaves the shadow to compare the slots.
  loseNotificationsOf([&] {
    table.put(0, 3);
    table.put(8);
    table.erase(2);
  });
  ASSERT_TRUE(eventually([&] { return follower->mountStatus() == 1; }));
  follower.take();
  refused = {"+0", "+8", "-2"};
  table.start();
  ASSERT_TRUE(follower->initialize());
  EXPECT_TRUE(inStep(follower));
  // An empty set shows that each of the three callbacks did throw, so being in step means that
  // each was also repeated.
  EXPECT_THAT(refused, IsEmpty());
}

TEST_P(Shadow, ConvergesWhicheverRequestForMemoryFails) {
  LogCapture const log;
  bool struck = true;
  // Each round grants one request more before memory fails, until a round needs no more than it is
  // granted. That way each request on the path gets its turn to fail.
  for (int granted = 0; struck; ++granted) {
    table.eraseRange(0, 1500);
    table.putRange(0, 600);
    Follower late({.keyshadow = keyshadow(), .asynchronous = true});
    ASSERT_TRUE(late->initialize());
    // Put after attaching, so that the shadow has to grow both in its copy and while it follows
    // the queue.
    table.putRange(600, 1500);

    FailingMemory const failing(granted);
    ASSERT_TRUE(eventually([&] {
      // A failed attempt is repeated by a timer, which would otherwise hold up each round.
      EventLoop::advanceTimers(1);
      return late->quiesced();
    }));
    struck = failing.struck();
    ASSERT_TRUE(late.mirrors(recordsOf(*table))) << "request " << granted;
  }
  EXPECT_TRUE(log.contains("ShadowStore::grow() failed to resize [anonymous] from 0 to"));
  EXPECT_TRUE(log.contains("ShadowHashMap::grow() failed to resize"));
}

} // namespace
