// SPDX-License-Identifier: Apache-2.0
// A reader against a writer in another process that never rests.

#include "ReaderFixture.h"
#include <support/Process.h>
#include <support/Seed.h>
#include <support/Wait.h>

#include <csignal>
#include <random>

#include <unistd.h>

namespace Glarn {
namespace {

using namespace Testing;

// The writer works in numbered cycles. Each fills the table with ballast, adds a set of keys that
// land in the highest slots, and takes the ballast out again, so that shrinking has to move them.
// That set then stays, and is updated all the time, until the cycle after next has begun.
constexpr std::uint32_t setSize = 6;
constexpr std::uint32_t ballastBase = 1 << 30;

/// Holds the number of the latest cycle whose set is complete.
TestKey const cycleKey(ballastBase - 1);

/// The keys share a few hashes, so that the chains are long and ballast lies between the others.
TestKey crowded(std::uint32_t id) {
  return {id, TestKey(id % 16).hash() ^ (TestKey(id).hash() << 28)};
}
TestKey keyOfSet(std::uint32_t cycle, std::uint32_t i) { return crowded(cycle * setSize + i); }

[[noreturn]] void churn(Channel const& parent, std::uint32_t seed) {
  std::mt19937 random(seed);
  Orvo::Platform::DebugHandler handler("writer");
  TestWriter writer(handler, "table", sharedWriterOptions, "");
  writer.initialize();
  TestRecord removed;
  std::uint32_t generation = 0;
  auto const write = [&](TestKey const& key) { writer.write(TestRecord(key, ++generation), true); };

  for (std::uint32_t cycle = 2;; ++cycle) {
    std::uint32_t const ballast = random() % 300;
    for (std::uint32_t i = 0; i < ballast; ++i)
      write(crowded(ballastBase + i));
    for (std::uint32_t i = 0; i < setSize; ++i)
      write(keyOfSet(cycle, i));
    writer.write(TestRecord(cycleKey, cycle), true);
    for (std::uint32_t i = 0; i < setSize; ++i)
      writer.remove(keyOfSet(cycle - 2, i), removed);
    for (std::uint32_t i = 0; i < ballast; ++i) {
      writer.remove(crowded(ballastBase + i), removed);
      write(keyOfSet(cycle, i % setSize));
    }
    // With no resize to void them, the reader's attempts have only the versions to go by.
    for (std::uint32_t i = 0; i < 1000; ++i) {
      TestKey const key = crowded(ballastBase + random() % 16);
      if (!writer.remove(key, removed))
        write(key);
      TestKey const updated = keyOfSet(cycle, random() % setSize);
      *writer.directUpdate(updated) = TestRecord(updated, ++generation);
      writer.directCommit();
    }
    if (cycle == 2)
      parent.send("churning");
  }
}

struct ReaderChurnTest : testing::Test {
  ReaderChurnTest() { writer.receive(); }

  std::uint32_t cycle() const {
    bool found = false;
    TestRecord const& record = reader.lookup(cycleKey, found, nullptr);
    EXPECT_TRUE(found && record.intact());
    return record.generation;
  }

  /// Looks up and walks the latest set; false if the writer may have removed it meanwhile.
  bool checkLatestSet() {
    std::uint32_t const latest = cycle();
    std::uint32_t lookedUp = 0;
    for (std::uint32_t i = 0; i < 4 * setSize; ++i) {
      bool found = false;
      TestKey const key = keyOfSet(latest, i % setSize);
      TestRecord const& record = reader.lookup(key, found, nullptr);
      EXPECT_TRUE(!found || (record.intact() && record.key() == key)) << record;
      lookedUp += found;
    }

    std::array<int, setSize> seen{};
    TestRecord record;
    IterHint hint;
    for (bool more = reader.first(record, hint); more;
         more = reader.next(TestKey(record.key()), record, hint)) {
      EXPECT_TRUE(record.intact()) << record;
      if (record.key().id / setSize == latest)
        ++seen.at(record.key().id % setSize);
    }

    if (cycle() > latest + 1)
      return false;
    EXPECT_EQ(lookedUp, 4 * setSize);
    EXPECT_THAT(seen, testing::Each(1));
    return true;
  }

  /// Repeats a check until it has counted often enough and the writer has done as many cycles.
  void repeat(std::uint32_t times, std::uint32_t cycles, std::function<bool()> const& check) {
    double const deadline = Orvo::time() + patience;
    std::uint32_t const lastCycle = cycle() + cycles;
    for (std::uint32_t done = 0; !HasFailure() && (done < times || cycle() < lastCycle);) {
      ASSERT_LT(Orvo::time(), deadline);
      done += check();
    }
  }

  TableDir directory;
  std::uint32_t const runSeed = seed();
  Process writer{[this](Channel const& parent) { churn(parent, runSeed); }};
  Orvo::Platform::DebugHandler handler{"reader"};
  TestReader reader{handler, "table"};
};

TEST_F(ReaderChurnTest, NoRecordIsTornAndNoLastingKeyIsMissedOrRepeated) {
  ASSERT_TRUE(reader.initialize());
  repeat(10000, 1500, [&] { return checkLatestSet(); });
  EXPECT_GT(reader.readerCounters().slotResizes, 2U);
  EXPECT_GT(reader.readerCounters().bucketResizes, 2U);
}

// To a reader, a writer that is stopped between two stores is one that has died there.
TEST_F(ReaderChurnTest, TheTableIsReadableWhereverTheWriterDies) {
  ASSERT_TRUE(reader.initialize());
  repeat(300, 50, [&] {
    writer.stop();
    EXPECT_TRUE(checkLatestSet());
    reader.detach();
    EXPECT_TRUE(reader.initialize());
    writer.resume();
    checkLatestSet();
    return true;
  });
  writer.kill();
  EXPECT_TRUE(checkLatestSet());
}

TEST_F(ReaderChurnTest, AttachingDuringAResizeIsNoCorruption) {
  ASSERT_TRUE(reader.initialize());
  repeat(3000, 500, [&] {
    reader.detach();
    EXPECT_TRUE(reader.initialize());
    return true;
  });
  EXPECT_FALSE(reader.rootPath().hasFile(Mem::corruptionFileName));
}

// Another process all but never gets between two loads from one cache line. A signal does, so here
// a handler plays the writer, and grows and shrinks a header by turns.
TEST(ReaderHeaderChurn, AHeaderIsJudgedAsItWasUnderOneCount) {
  Process process([](Channel const&) {
    Orvo::Platform::DebugHandler handler("reader");
    static SlotTable::Header header(handler, 64, 64, 1, "record", sizeof(TestRecord), "");
    std::signal(SIGALRM, [](int) {
      header.numSlots.setRefAtomic(header.numSlots.value == 32 ? 64 : 32, countVersionStep);
      header.occupiedSlots.store(header.numSlots.value);
    });
    for (std::uint32_t resizes = 0; resizes < 5000; ++resizes) {
      ::ualarm(20, 0);
      SlotTable::Header copy;
      do {
        copy = header.snapshot();
        ASSERT_LE(copy.occupiedSlots.load(), copy.numSlots.value);
      } while (copy.numSlots.version == resizes);
    }
  });
  EXPECT_EQ(process.wait(), 0);
}

} // namespace
} // namespace Glarn
