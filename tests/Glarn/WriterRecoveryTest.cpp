// SPDX-License-Identifier: Apache-2.0
// What a writer makes of damaged files, and of running out of memory.

#include "WriterFixture.h"
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/Seed.h>
#include <support/TestReader.h>
#include <support/WriterModel.h>

#include <filesystem>
#include <random>

#include <sys/resource.h>

namespace Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::array tableFiles{"slots", "buckets", "conquer.1", "conquer.2"};

class WriterRecoveryTest : public WriterFixture {
protected:
  /// Leaves four buckets with the chains 0: slots 0 and 1; 2: empty; 1: slot 2; 3: empty. The free
  /// list runs from slot 3 on, and the queue holds the sequences 1 to 3 of the slots 0 to 2.
  SharedMem::UlmoId leaveSmallTable() {
    writer.reset();
    fs::remove_all(directory());
    open();
    for (TestKey const key : {TestKey(1, 0), TestKey(2, 4), TestKey(3, 1)})
      put(key);
    writer->detach();
    return writer->ulmoId();
  }

  void expectMadeAnew(SharedMem::UlmoId before) {
    EXPECT_EQ(writer->ulmoId(), before + 0x10000);
    EXPECT_EQ(SharedMem::UlmoFile::read(handler, writer->rootPath()), writer->ulmoId());
    EXPECT_EQ(writer->members() + writer->sequence(), 0U);
    put(1);
    EXPECT_TRUE(writer->validate());
  }

  LogCapture const log;
};

TEST_F(WriterRecoveryTest, EachKindOfDamageIsNamedAndTheTableMadeAnew) {
  struct Case {
    char const* file;
    std::size_t offset;
    std::uint32_t word;
    char const* logged;
  } const cases[] = {
      {"slots", 0, 0, "SlotTable::Header::validate() bad magic: 544c534e00000000"},
      {"slots", 8, 10, "SlotTable::Header::validate() bad version: 10"},
      {"slots", 12, 0, "will be lost"},
      {"slots", 76, 1, "SlotTable::Header::validate() checksum fail: "},
      {"slots", 164, 33, "bad occupiedSlots: 33 num slots: 0:32"},
      {"slots", 168, 32, "bad freeSlots: 32 slots: 32"},
      {"slots", 180, 0x10000000, "bad shmem size:2824 wanted:21474836744 for 268435456 slots"},
      {"slots", 172, 31, "SlotTable::Header::validate bad mostSlots:31 numSlots:32"},
      {"slots", 164, 2, "walkedSlots:3 is greater than header->occupiedSlots:2"},
      {"slots", 164, 4, "mismatch header->occupiedSlots:4 count:3"},
      {"slots", 168, 4, "bad slotCount:31 occupiedSlots:3 freeSlots:28 capacity:32"},
      {"slots", stateAt(0), 4, "first() slot: 0 from bucket: 0 not marked as occupied"},
      {"slots", stateAt(1), 4, "next() slot: 1 not marked as occupied"},
      {"slots", stateAt(1), 7, "stuck LOOKASIDE bit: 0x7"},
      {"slots", stateAt(5), 1, "corrupted free slot not marked as empty: 5"},
      {"slots", slotAt(1) + 12, 9, "corrupt rhash detected, slot: 1 slot.rhash:9 rhash:20000000"},
      {"slots", slotAt(2) + 20, 2, "first() corrupt key detected, slot: 2"},
      {"slots", nextAt(0), 2, "next() corrupt key detected, slot: 2"},
      {"slots", nextAt(0), 32, "SlotWriter::Slots::operator[] out-of-range index: 32 max:31"},
      {"slots", nextAt(1), 0, "hash chain cycle detected"},
      {"slots", nextAt(1), 0x80000001, "has bucket: 0 with next bucket: 1 and numBuckets: 4"},
      {"slots", nextAt(2), none, "next() thinks we've reached the end of the table"},
      {"slots", nextAt(9), 5, "duplicate freeSlot detected: 5"},
      {"slots", nextAt(9), 32, "corrupted free slot detected with out of bound index: 32"},
      {"buckets", 0, 0, "BucketTable::validate() bad magic: 544b424e00000000"},
      {"buckets", 8, 3, "BucketTable::validate() bad version: 3"},
      {"buckets", 12, 0, "will be lost"},
      {"buckets", 20, 0x80000001, "bad numBuckets:1:2147483649"},
      {"buckets", 20, 8, "bad shmem size:64 wanted:96 for numBuckets:1:8"},
      {"buckets", 20, 0, "will be lost"},
      {"buckets", 20, 3, "will be lost"},
      {"buckets", 52, none, "first() thinks we've reached the end of the table"},
      {"buckets", 60, 0x80000000, "bucket cycle detected, bucketCount: 4 numBuckets: 4"},
      {"conquer.2", 0, 0, "ConquerTable::validate() bad magic: 5251434e00000000"},
      {"conquer.2", 8, 6, "bad version: 6 conquer version: 7"},
      {"conquer.2", 12, 0, "will be lost"},
      {"conquer.2", 60, 0x20000000, "wanted:6442451016 for 536870912 notifications"},
      {"conquer.1", 36, none, "bad tableId:-1"},
      {"conquer.1", 60, 2, "table->currentPos:3 out of range: 2"},
      {"conquer.1", 80, 1, "pos:1 prevSeq:1 bad order: 1"},
      {"conquer.1", 88, 32, "pos:1 slotId:32 mostSlots:32"},
      {"conquer.1", 88, 0, "pos:1 sequence:2 duplicate notification at pos:0"},
      {"conquer.1", 16, 4, "minSeq:4 sequence:3"},
      {"conquer.1", 40, 2, "bad corralStart:2 corralEnd:0"},
      {"conquer.1", 48, 2, "bad corralStart:0 corralEnd:2"},
  };
  handler.levelMaskIs(0b11);
  for (Case const& each : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", each.file, each.offset));
    LogCapture const caseLog;
    SharedMem::UlmoId const before = leaveSmallTable();
    file(each.file).set(each.offset, each.word);
    open();
    EXPECT_THAT(caseLog.lines(), testing::Contains(testing::HasSubstr(each.logged)));
    expectMadeAnew(before);
  }
}

TEST_F(WriterRecoveryTest, AnEmptyTableWithAnUnusableBucketCountIsMadeAnew) {
  // Three empty buckets, chained in the order that the successor rule gives, pass every other
  // check.
  SharedMem::UlmoId const before = leaveSmallTable();
  open();
  erase(TestKey(1, 0));
  erase(TestKey(2, 4));
  erase(TestKey(3, 1));
  file("buckets").set(20, 3);
  file("buckets").set(36, 0x80000002);
  file("buckets").set(52, none);
  EXPECT_FALSE(writer->validate());
  open();
  expectMadeAnew(before);
}

TEST_F(WriterRecoveryTest, AHeaderThatIsSoundInItselfMustStillFitTheFileAndTheRecords) {
  using Header = Glarn::SlotTable::Header;
  SharedMem::UlmoId before = leaveSmallTable();
  MappedFile slots = file("slots");
  slots.overlay<Header>(0).valueSize -= 4;
  slots.overlay<Header>(0).hash = slots.overlay<Header>(0).checksum();
  open();
  expectMadeAnew(before);

  // The writer would make room for the position of a slot that the file has never had.
  before = leaveSmallTable();
  file("slots").set(offsetof(Header, mostSlots), none);
  file("conquer.1").set(88, 0x1000000);
  open();
  expectMadeAnew(before);
}

TEST_F(WriterRecoveryTest, CutOrMissingFilesNeverPassForTheOldGeneration) {
  for (char const* const fileName : tableFiles) {
    SCOPED_TRACE(fileName);
    SharedMem::UlmoId const before = leaveSmallTable();
    fs::resize_file(directory() / fileName, 20);
    open();
    expectMadeAnew(before);
  }

  SharedMem::UlmoId const before = leaveSmallTable();
  for (char const* const fileName : tableFiles)
    fs::remove(directory() / fileName);
  open();
  expectMadeAnew(before);
}

TEST_F(WriterRecoveryTest, AReaderKeepsTheOldTableWhileANewOneIsMade) {
  open();
  putRange(0, 1000);
  MappedFile const old = file("slots");
  file("conquer.2").set(8, 0);
  std::string const bytes(old.bytes());

  open();
  put(5, 2);
  EXPECT_TRUE(old.bytes() == bytes);
  EXPECT_EQ(writer->members(), 1U);
}

TEST_F(WriterRecoveryTest, DamageUnderARunningWriterIsCaughtBeforeItIsUsed) {
  using Header = Glarn::SlotTable::Header;
  leaveSmallTable();
  open();
  Orvo::Platform::DebugHandler readerHandler("reader");
  TestReader reader(readerHandler, name);
  ASSERT_TRUE(reader.initialize());
  file("slots").set(offsetof(Header, occupiedSlots), 4294964094);
  EXPECT_LE(writer->members(), writer->capacity());
  EXPECT_LE(reader.members(), writer->capacity());

  // Bucket 1 holds slot 2, whose key an insertion must find.
  leaveSmallTable();
  open();
  file("buckets").set(44, 0x80000001);
  EXPECT_THROW(put(TestKey(3, 1), 2), Orvo::CorruptionDetectedException);

  // Bucket 0 holds slots 0 and 1, and an insertion there rests on both keys, so a key whose hash
  // names another bucket is caught.
  leaveSmallTable();
  open();
  file("slots").set(slotAt(1) + 20, 1);
  EXPECT_THROW(put(TestKey(4, 12)), Orvo::CorruptionDetectedException);

  leaveSmallTable();
  open();
  file("conquer.1").set<std::uint64_t>(16, 1000);
  auto const updateUntilCompacted = [&] {
    for (std::uint32_t generation = 2; counters().compactions == 0; ++generation)
      put(TestKey(1, 0), generation);
  };
  EXPECT_THROW(updateUntilCompacted(), Orvo::CorruptionDetectedException);
}

TEST_F(WriterRecoveryTest, AWriterWhoseFilesAreFoundUnsoundOrGoneRefusesChangesUntilMadeAnew) {
  std::function<void()> const damages[] = {
      [&] { file("slots").set(0, 0); },
      [&] { fs::remove_all(directory()); },
  };
  for (auto const& damage : damages) {
    open();
    put(1);
    SharedMem::UlmoId const before = writer->ulmoId();
    damage();
    EXPECT_FALSE(writer->validate() && writer->validateFiles());
    EXPECT_THROW(put(2), Orvo::CorruptionDetectedException);
    EXPECT_THROW(erase(1), Orvo::CorruptionDetectedException);

    writer->detach();
    writer->initialize();
    EXPECT_NE(writer->ulmoId(), before);
    EXPECT_EQ(SharedMem::UlmoFile::read(handler, writer->rootPath()), writer->ulmoId());
    put(2);
    EXPECT_TRUE(writer->validate() && writer->validateFiles());
    EXPECT_EQ(writer->members(), 1U);
  }
}

TEST_F(WriterRecoveryTest, TheGenerationWrapsPastZero) {
  for (auto const& [before, after] :
       {std::pair(0xFFFF0007U, 7U), std::pair(0xFFFF0000U, 0x10000U)}) {
    leaveSmallTable();
    SharedMem::UlmoFile::write(handler, writer->rootPath(), before);
    open();
    EXPECT_EQ(writer->ulmoId(), after);
  }
}

TEST_F(WriterRecoveryTest, WhateverTheDamageTheTableThatComesOfItWorks) {
  std::mt19937 random(seed());
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    open();
    putRange(0, 40);
    eraseRange(0, 10);
    writer.reset();
    {
      MappedFile damaged = file(tableFiles.at(random() % 4));
      std::size_t const span = std::min<std::size_t>(damaged.bytes().size(), 64 << random() % 8);
      std::uint32_t const word = random() % 2 ? random() % 70 : random();
      damaged.set(random() % (span / 4) * 4, word);
    }

    open();
    for (TestRecord const& record : recordsOf(*writer))
      erase(record.key());
    putRange(0, 400);
    EXPECT_EQ(recordsOf(*writer).size(), 400U);
    EXPECT_TRUE(writer->validate());
    writer->cleanup();
  }
}

TEST_F(WriterRecoveryTest, DamageThatAShrinkMeetsLetsTheRemovalReturnAndRefusesTheChangesAfterIt) {
  // A bucket's head names the end of its own chain, which hides the slots on it.
  auto const hideAChain = [&] {
    MappedFile buckets = file("buckets");
    MappedFile const slots = file("slots");
    auto const headOf = [](std::uint32_t bucket) {
      return sizeof(Glarn::BucketTable::Header) + bucket * sizeof(Glarn::SlotLink) +
             offsetof(Glarn::SlotLink, next);
    };
    std::uint32_t bucket = 0;
    while (buckets.get<std::uint32_t>(headOf(bucket)) & Glarn::SlotLink::terminatorBit)
      ++bucket;
    std::uint32_t link = buckets.get<std::uint32_t>(headOf(bucket));
    while ((link & Glarn::SlotLink::terminatorBit) == 0)
      link = slots.get<std::uint32_t>(nextAt(link));
    buckets.set(headOf(bucket), link);
  };
  // A writer that restarts finds a list whose head is out of order, and the shrink builds it
  // afresh from the slots. So the head is damaged under the running writer, which keeps the list's
  // order in memory, after the last removal that could put it right.
  auto const freeListHeadIs = [&](std::uint32_t slot) {
    return [&, slot] { file("slots").set(offsetof(Glarn::SlotTable::Header, freeSlots), slot); };
  };
  struct Case {
    std::function<void()> damage;
    std::uint32_t keys;
    /// How many keys are left when the damage is done.
    std::uint32_t left;
    char const* logged;
  } const cases[] = {
      {hideAChain, 6000, 6000, "key not found"},
      // 300 keys fill 512 slots, and the removal that leaves fewer than 128 of them moves the
      // slots from 256 on below it, with no moves made ahead.
      {freeListHeadIs(511), 300, 128,
       "should always move entries to lower section fromSlotId:256 toSlotId:511"},
      {freeListHeadIs(none), 300, 128, "free-list is empty"},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.logged);
    LogCapture const caseLog;
    writer.reset();
    fs::remove_all(directory());
    open();
    putRange(0, each.keys);
    std::uint32_t id = each.keys - each.left;
    eraseRange(0, id);
    ASSERT_TRUE(caseLog.lines().empty());
    each.damage();
    bool removed = false;
    while (id < each.keys && caseLog.lines().empty())
      removed = erase(id++);
    EXPECT_TRUE(removed) << id;
    EXPECT_THAT(caseLog.lines(),
                testing::Contains(testing::AllOf(testing::HasSubstr("found damaged in a shrink"),
                                                 testing::HasSubstr(each.logged))))
        << id;
    EXPECT_THROW(erase(id), Orvo::CorruptionDetectedException);
    EXPECT_THROW(put(id), Orvo::CorruptionDetectedException);

    SharedMem::UlmoId const before = writer->ulmoId();
    writer->detach();
    writer->initialize();
    expectMadeAnew(before);
  }
}

// Damage under a running writer, wherever it lies, is met by the change that reads it as an error
// that the caller can handle, never as a broken invariant of the program.
TEST_F(WriterRecoveryTest, DamageUnderARunningWriterNeverEndsAChangeInAnAssertion) {
  std::mt19937 random(seed());
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    open();
    putRange(0, 3000);
    eraseRange(0, 1000);
    for (int flip = 0; flip < 4; ++flip) {
      MappedFile damaged = file(tableFiles.at(random() % 4));
      std::size_t const bit = random() % (damaged.bytes().size() * 8);
      damaged.set(bit / 32 * 4, damaged.get<std::uint32_t>(bit / 32 * 4) ^ 1U << bit % 32);
    }
    try {
      for (std::uint32_t id = 0; id < 3000; ++id)
        random() % 2 ? put(id, 2) : void(erase(id));
    } catch (Orvo::CorruptionDetectedException const&) {
    }
    writer->cleanup();
  }
}

/// Inserts, updates and removes 1,300 keys. From the step `from` on the shadow lags, so that the
/// queue must grow, and one request for memory is refused. Returns whether it came to that.
bool survivesRefusal(std::uint32_t from, int granted) {
  constexpr std::uint32_t keys = 1300;
  WriterModel<TestKey, TestRecord> model(
      [](std::uint32_t id, std::uint32_t generation) { return TestRecord(id, generation); }, 0);
  auto const change = [&](std::uint32_t step) {
    step < 2 * keys ? model.write(step % keys) : model.remove(step % keys);
  };
  for (std::uint32_t step = 0; step < from; ++step) {
    change(step);
    if (step % 130 == 129)
      model.catchUp();
  }

  LogCapture const log;
  FailingMemory const memory(granted);
  bool thrown = false;
  for (std::uint32_t step = from; step < std::min(from + keys, 3 * keys); ++step) {
    try {
      change(step);
    } catch (Orvo::MemoryResourceException const&) {
      thrown = true;
      model.check();
      model.catchUp();
      change(step);
    }
  }
  // A removal that has happened must not throw for the shrink that follows it, nor an insertion for
  // setting up slots ahead of need.
  bool const putOff = log.contains("is short of memory");
  EXPECT_EQ(thrown || putOff, memory.struck());
  Mem::Pages::gateIs({});
  model.check();
  model.catchUp();
  return memory.struck();
}

TEST(WriterMemoryTest, EveryFailedRequestLeavesTheTableSoundAndEveryChangeQueued) {
  // The last of these is just before the moves of the first shrink, made ahead of it, which then
  // fill the queue.
  for (std::uint32_t const from : {0, 1300, 2600, 3250}) {
    SCOPED_TRACE(from);
    int granted = 0;
    for (; survivesRefusal(from, granted); ++granted)
      ASSERT_FALSE(HasFailure()) << "from step " << from << ", request " << granted;
    EXPECT_GT(granted, 1);
  }
}

TEST_F(WriterRecoveryTest, AStartThatFailsForWantOfMemoryLosesNothing) {
  open();
  putRange(0, 200);
  for (int granted = 0;; ++granted) {
    FailingMemory const memory(granted);
    try {
      open();
    } catch (Orvo::InvalidInitializeException const&) {
      continue;
    } catch (Orvo::MemoryResourceException const&) {
      continue;
    }
    EXPECT_FALSE(memory.struck());
    break;
  }
  EXPECT_EQ(writer->members(), 200U);
}

TEST_F(WriterRecoveryTest, AStartThatFailsForWantOfDescriptorsLosesNothing) {
  open();
  putRange(0, 200);
  writer.reset();
  Process child([&](Channel const& /*parent*/) {
    Orvo::Platform::EventLoop::poll(); // libevent ends a process in which it cannot start.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (limit.rlim_cur = 0; !writer || writer->mountStatus() == 0; ++limit.rlim_cur) {
      ::setrlimit(RLIMIT_NOFILE, &limit);
      try {
        open();
      } catch (Orvo::InvalidInitializeException const&) {
        continue;
      }
    }
  });
  EXPECT_EQ(child.wait(), 0);
  open();
  EXPECT_EQ(writer->members(), 200U);
}

} // namespace
} // namespace Testing
