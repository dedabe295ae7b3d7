// SPDX-License-Identifier: Apache-2.0
#include <Glarn/Syncer.h>
#include <Orvo/EventLoopTesting.h>
#include <support/LogCapture.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

namespace EventLoop = Orvo::Platform::EventLoop;
using Slots = std::vector<std::uint32_t>;

/// Owns an asynchronous syncer, and notes what it is asked to do.
class Synchroniser : public testing::Test, public Glarn::Syncer::Owner {
protected:
  // The slot is noted before onSlot runs, so a slot that throws still counts as visited, once for
  // each attempt.
  bool syncSlot(std::uint32_t slotIndex, bool) override {
    visited.push_back(slotIndex);
    onSlot(slotIndex);
    return true;
  }
  void syncComplete() override { ++completions; }
  void corruptionDetected(std::string const& message) override { corruption = message; }
  bool initialized() const override { return true; }
  double yieldTime() const override { return sliceSeconds; }
  std::uint32_t sample() const override { return 2; }

  // True at exactly one completion, so it serves only a test's first pass; after a later one the
  // count itself is compared.
  bool completes() {
    return Testing::eventually([&] { return completions == 1; });
  }

  Slots visited;
  std::function<void(std::uint32_t)> onSlot = [](std::uint32_t) {};
  int completions = 0;
  std::string corruption;
  double sliceSeconds = 0;
  Testing::LogCapture log;
  Orvo::Platform::DebugHandler handler{"Synchroniser"};
  Glarn::ReaderCounters counters;
  // Declared last because it is given the handler, the counters and this fixture: it is built
  // after those members and destroyed before them.
  Glarn::Syncer syncer{handler, *this, counters, true};
};

TEST_F(Synchroniser, YieldsAtEachSampleOnceTheSliceIsUsedUp) {
  sliceSeconds = 1e-12;
  syncer.sync(5, false);
  EXPECT_TRUE(visited.empty());
  ASSERT_TRUE(completes());
  EXPECT_EQ(visited, (Slots{4, 3, 2, 1, 0}));
  // Five slots in samples of two fall into 4 3, 2 1 and 0, so a pass that yields between samples
  // yields twice.
  EXPECT_EQ(counters.syncYields, 2);
}

TEST_F(Synchroniser, APauseKeepsItsPlaceAndANewRequestStartsOverAtOnce) {
  // Slot 3 turns notifying off from inside its own visit. That visit still counts, so the pass
  // later goes on from slot 2.
  onSlot = [&](std::uint32_t slot) { syncer.notifying(slot != 3); };
  syncer.sync(5, false);
  EventLoop::poll();
  EventLoop::poll();
  EXPECT_EQ(visited, (Slots{4, 3}));

  syncer.notifying(true);
  ASSERT_TRUE(completes());
  EXPECT_EQ(visited, (Slots{4, 3, 2, 1, 0}));

  visited.clear();
  syncer.sync(3, true);
  // Replaces the request for three slots before it has visited any, and visits 1 and 0 within the
  // call. The replaced request never completes, so completions ends at 2, not 3.
  syncer.sync(2, true);
  EXPECT_EQ(visited, (Slots{1, 0}));
  EventLoop::poll();
  EXPECT_EQ(completions, 2);
}

TEST_F(Synchroniser, APassOverNoSlotsIsPendingUntilItHasRunAndCompletesOnce) {
  syncer.sync(0, false);
  EXPECT_TRUE(syncer.pending());
  syncer.notifying(false);
  EventLoop::poll();
  EXPECT_EQ(completions, 0);

  syncer.notifying(true);
  ASSERT_TRUE(completes());
  syncer.notifying(true);
  EventLoop::poll();
  EXPECT_EQ(completions, 1);
}

TEST_F(Synchroniser, ASlotThatThrowsIsTriedAgainButACorruptOneEndsThePass) {
  onSlot = [&](std::uint32_t slot) {
    // The present slot is already in visited, so size 2 means the first try of slot 2; at the
    // second try the size is 3 and it passes.
    if (visited.size() == 2)
      throw Orvo::MemoryResourceException("no room");
    if (slot == 1)
      throw Orvo::CorruptionDetectedException("nonsense");
  };
  syncer.sync(4, false);
  for (int turn = 0; turn < 4; ++turn) {
    EventLoop::poll();
    EventLoop::advanceTimers(10);
  }
  EXPECT_EQ(visited, (Slots{3, 2, 2, 1}));
  EXPECT_EQ(corruption, "Orvo::CorruptionDetectedException(\"nonsense\")");
  EXPECT_EQ(completions, 0);
}

} // namespace
