// SPDX-License-Identifier: Apache-2.0
// Shrinking gives memory back, and a reader that works from the old count can still touch what was
// given. On a file system with no room left, that touch would need a page that is not there.

#include "ReaderFixture.h"
#include <Grace/Tails.h>
#include <Orvo/EventLoopTesting.h>
#include <support/Process.h>
#include <support/ShadowRig.h>
#include <support/SmallFileSystem.h>
#include <support/TableFiles.h>
#include <support/TempDir.h>
#include <support/TestMap.h>
#include <support/TestReader.h>
#include <support/TestWriter.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>

namespace {

using namespace Testing;
namespace EventLoop = Orvo::Platform::EventLoop;

constexpr std::uint32_t records = 9000;
constexpr std::uint32_t kept = records - 1;

/// What a reader does while the writer shrinks the table under it and the file system fills, which
/// happens once the reader has called `pause`.
using Exposure = std::function<void(TestReader& reader, std::function<void()> const& pause)>;

/// Where the reader runs, and what becomes of it from its pause on.
enum class Reader {
  inProcess,       ///< The writer's own, which shrinks from within the pause.
  stopped,         ///< A process of its own that stops itself in its pause.
  stoppedAnywhere, ///< The same, but stopped by the writer's process some time after its pause.
  killed,          ///< Stopped in its pause, and killed there.
};

struct Case {
  char const* name;
  Exposure exposure;
  Reader where;
  /// Whether the reader is sure to be in the middle of a read when it is stopped, so that the
  /// writer must keep the memory that the shrink cut off.
  bool inARead = false;
};

/// Runs a body in a process of its own, over a small file system, so that a signal shows as the
/// process's end. False if the system lets no process mount a file system of its own.
bool inSmallFileSystem(std::filesystem::path const& directory,
                       std::function<void(SmallFileSystem& space)> const& body) {
  Process child([&](Channel const& parent) {
    SmallFileSystem space(directory, 4 << 20);
    parent.send(space.mounted() ? "mounted" : "refused");
    if (!space.mounted())
      return;
    Mem::baseDirectoryIs(directory);
    body(space);
  });
  if (child.receive() != "mounted")
    return false;
  EXPECT_EQ(child.wait(), 0) << "a signal ends a process with 128 and its number, here "
                             << 128 + SIGBUS;
  return true;
}

/// Longer than the writer waits for a follower that cannot report.
void passPeriods() {
  for (int period = 0; period < 2; ++period) {
    EventLoop::advanceTimers(Grace::Tails::interval);
    EventLoop::poll();
  }
}

void readAndCheck(Exposure const& exposure, std::function<void()> const& pause) {
  Orvo::Platform::DebugHandler handler("reader");
  TestReader reader(handler, "full");
  ASSERT_TRUE(reader.initialize());
  exposure(reader, pause);
  bool found = false;
  EXPECT_EQ(reader.lookup({kept, 0}, found, nullptr), TestRecord({kept, 0}, 1));
}

void expose(std::filesystem::path const& directory, SmallFileSystem& space, Case const& test) {
  Orvo::Platform::DebugHandler writerHandler("writer");
  TestWriter writer(writerHandler, "full", {.localMem = false, .maxSize = 1 << 20}, "");
  writer.initialize();
  for (std::uint32_t id = 0; id < records; ++id)
    writer.write(TestRecord({id, 0}, 1), true);
  std::uint64_t const held = residentBytes(directory / "full");
  auto const shrink = [&] {
    TestRecord removed;
    for (std::uint32_t id = 0; id < kept; ++id)
      writer.remove({id, 0}, removed);
  };

  if (test.where == Reader::inProcess) {
    readAndCheck(test.exposure, [&] {
      shrink();
      space.fill();
    });
  } else {
    bool const stopsItself = test.where != Reader::stoppedAnywhere;
    Process reader([&](Channel const& parent) {
      readAndCheck(test.exposure, [&] {
        if (stopsItself)
          ::raise(SIGSTOP);
        else
          parent.send("paused");
      });
    });
    if (stopsItself) {
      ASSERT_TRUE(reader.stoppedItself());
    } else {
      ASSERT_EQ(reader.receive(), "paused");
      reader.stop();
    }
    shrink();
    passPeriods();
    if (test.inARead) {
      EXPECT_GT(residentBytes(directory / "full"), held / 2) << "given back under a read";
    }
    // What has been given back is free until now, and a touch would take it.
    space.fill();
    if (test.where == Reader::killed) {
      reader.kill();
    } else {
      reader.resume();
      EXPECT_EQ(reader.wait(), 0);
    }
  }
  space.drain();
  ASSERT_LT(writer.capacity(), records / 8);

  // Once no reader can be working from the old count, the memory goes back.
  if (test.where == Reader::inProcess) {
    EXPECT_GT(residentBytes(directory / "full"), held / 2);
  }
  passPeriods();
  EXPECT_LT(residentBytes(directory / "full"), held / 4);
}

void checkAnchorOfAMovedRecord(TestReader& reader, std::function<void()> const& pause) {
  bool found = false;
  reader.lookup({kept, 0}, found, nullptr);
  pause();
  EXPECT_THROW(reader.validateVersionAnchor(), Mem::VersionMismatchException);
}

/// Walks the whole table, and checks every record met; whether the kept key was among them, as a
/// key that is there throughout must be.
bool walkMeetsKept(TestReader& reader) {
  bool keptMet = false;
  TestRecord value;
  Glarn::IterHint hint;
  for (bool more = reader.first(value, hint); more;) {
    TestKey const key = value.key();
    EXPECT_EQ(value, TestRecord(key, 1));
    keptMet = keptMet || key == TestKey{kept, 0};
    more = reader.next(key, value, hint);
  }
  return keptMet;
}

void walk(TestReader& reader, std::function<void()> const& pause) {
  Interruption const midWalk(reader.debugHandler(), "next bucket", pause);
  EXPECT_TRUE(walkMeetsKept(reader));
}

// Every key has the same hash, so a lookup of the last, or a walk, spends nearly all its time in
// the one chain, among the slots that the shrink cuts off: wherever it is stopped, it is most
// likely in the middle of a read there.
void lookUpUntilShrunk(TestReader& reader, std::function<void()> const& pause) {
  bool found = false;
  reader.lookup({kept, 0}, found, nullptr);
  pause();
  while (reader.capacity() >= records / 8) {
    EXPECT_EQ(reader.lookup({kept, 0}, found, nullptr), TestRecord({kept, 0}, 1));
    ASSERT_TRUE(found);
  }
}

void walkUntilShrunk(TestReader& reader, std::function<void()> const& pause) {
  TestRecord value;
  Glarn::IterHint hint;
  reader.first(value, hint);
  pause();
  for (bool shrunk = false; !shrunk;) {
    shrunk = reader.capacity() < records / 8;
    ASSERT_TRUE(walkMeetsKept(reader));
  }
}

class FullFileSystem : public testing::TestWithParam<Case> {};

TEST_P(FullFileSystem, ShrinkingUnderAReaderNeverKillsIt) {
  TempDir const directory;
  if (!inSmallFileSystem(directory.path(), [&](SmallFileSystem& space) {
        expose(directory.path(), space, GetParam());
      }))
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

INSTANTIATE_TEST_SUITE_P(
    Glarn, FullFileSystem,
    testing::Values(Case{"checkingTheAnchorOfAMovedRecord", checkAnchorOfAMovedRecord,
                         Reader::inProcess},
                    Case{"checkingTheAnchorOfAMovedRecordAfterAStop", checkAnchorOfAMovedRecord,
                         Reader::stopped},
                    Case{"inTheMiddleOfAWalk", walk, Reader::inProcess},
                    Case{"stoppedInTheMiddleOfAWalk", walk, Reader::stopped, true},
                    Case{"killedInTheMiddleOfAWalk", walk, Reader::killed, true},
                    Case{"stoppedInTheMiddleOfALookup", lookUpUntilShrunk, Reader::stoppedAnywhere},
                    Case{"stoppedAnywhereInAWalk", walkUntilShrunk, Reader::stoppedAnywhere}),
    [](auto const& info) { return std::string(info.param.name); });

// A shadow that checks whether the removal that it applies is still the latest change of its slot
// reads the queue where it left it, whatever the writer has done to the file meanwhile.
TEST(FullFileSystem, CompactingTheQueueUnderAStoppedShadowNeverKillsIt) {
  constexpr std::uint32_t lastGeneration = 3 * records;
  TempDir const directory;
  bool const mounted = inSmallFileSystem(directory.path(), [&](SmallFileSystem& space) {
    ShadowedTable table;
    table.put(0);
    Process shadow([&](Channel const& parent) {
      Follower follower({});
      ASSERT_TRUE(follower->initialize());
      ASSERT_TRUE(follower.catchesUp());
      parent.send("following");
      EXPECT_EQ(parent.receive(), "filled");
      ASSERT_TRUE(follower.catchesUp());
      Interruption const midRemoval(follower.debugHandler(), "ShadowStore::doSlot() updated",
                                    [] { ::raise(SIGSTOP); });
      parent.send("caught up");
      EXPECT_EQ(parent.receive(), "check");
      EXPECT_TRUE(follower.catchesUp());
      std::vector<TestRecord> const held = recordsOf(*follower);
      std::map<std::uint32_t, std::uint32_t> generations;
      for (TestRecord const& record : held)
        generations[record.key().id] = record.generation;
      std::map<std::uint32_t, std::uint32_t> wanted{{1, lastGeneration}};
      for (std::uint32_t id = 2; id < records; ++id)
        wanted[id] = 1;
      EXPECT_EQ(generations, wanted);
      EXPECT_TRUE(follower.mirrors(held));
    });
    // A shadow that lags keeps the whole queue, which grows.
    ASSERT_EQ(shadow.receive(), "following");
    ASSERT_TRUE(eventually([&] { return table->writerCounters().readers == 1; }));
    shadow.stop();
    table.putRange(1, records);
    shadow.resume();
    shadow.send("filled");
    ASSERT_EQ(shadow.receive(), "caught up");
    table.erase(0);
    ASSERT_TRUE(shadow.stoppedItself());
    // The queue fills with changes of one key, and is copied into the other file, and back into a
    // smaller one.
    for (std::uint32_t generation = 2; generation <= lastGeneration; ++generation)
      table.put(1, generation);
    passPeriods();
    space.fill();
    shadow.resume();
    shadow.send("check");
    EXPECT_EQ(shadow.wait(), 0);
  });
  if (!mounted)
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

// A shadow that the writer does not know of holds back no shrink. The anchor that its host keeps
// lies in the tail that the next writer cuts off, and the check of it comes long after.
class FullFileSystemShadow : public testing::TestWithParam<bool> {};

TEST_P(FullFileSystemShadow, CheckingAnAnchorInAShrunkTailNeverKillsIt) {
  TempDir const directory;
  bool const mounted = inSmallFileSystem(directory.path(), [&](SmallFileSystem& space) {
    ShadowedTable table;
    table.putRange(0, records);
    Process shadow([&](Channel const&) {
      bool disconnected = false;
      Follower follower({.keyshadow = GetParam()});
      follower.onEvent = [&](std::string const& event) { disconnected |= event == "disconnect"; };
      ASSERT_TRUE(follower->initialize());
      ASSERT_TRUE(follower.catchesUp());
      bool found = false;
      follower->directLookup(records - 1, found, nullptr);
      ASSERT_TRUE(found);
      ::raise(SIGSTOP);
      EXPECT_THROW(follower->validateVersionAnchor(), Mem::VersionMismatchException);
      // A shadow does not go over to a restarted writer by itself: like a map's mounter, its owner
      // attaches it again once it has heard of the disconnect, until the new writer answers.
      ASSERT_TRUE(eventually([&] { return disconnected; }));
      EXPECT_TRUE(eventually([&] {
        return follower->initialize() && follower->mountStatus() == 2 && follower->quiesced();
      }));
      EXPECT_TRUE(follower.mirrors({TestRecord(0, 1)}));
    });
    ASSERT_TRUE(shadow.stoppedItself());
    std::uint64_t const held = residentBytes(directory.path() / shadowedName);
    table.stop();
    table.start();
    table.eraseRange(1, records);
    ASSERT_LT(table->capacity(), records / 8);
    passPeriods();
    ASSERT_LT(residentBytes(directory.path() / shadowedName), held / 2) << "the tail is still kept";
    space.fill();
    shadow.resume();
    EXPECT_EQ(shadow.wait(), 0);
  });
  if (!mounted)
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

INSTANTIATE_TEST_SUITE_P(Glarn, FullFileSystemShadow, testing::Values(false, true),
                         [](auto const& info) { return info.param ? "keyShadow" : "valueShadow"; });

TEST(FullFileSystem, AClaimedSizeThatCannotBeReservedMakesTheTableAnew) {
  TempDir const directory;
  bool const mounted = inSmallFileSystem(directory.path(), [&](SmallFileSystem&) {
    Orvo::Platform::DebugHandler handler("writer");
    Glarn::MapDescriptor const options{.localMem = false, .maxSize = 1 << 20};
    std::optional<TestWriter> writer(std::in_place, handler, "full", options, "");
    writer->initialize();
    writer->write(TestRecord({1, 0}, 1), true);
    SharedMem::UlmoId const before = writer->ulmoId();
    writer.reset();

    // Far more than the file system holds, and borne out by a file that is only longer.
    using Header = Glarn::SlotTable::Header;
    constexpr std::uint32_t claimed = 1 << 20;
    std::filesystem::path const slots = directory.path() / "full" / "slots";
    {
      MappedFile file(slots);
      file.set(offsetof(Header, mostSlots), claimed);
      file.set(offsetof(Header, numSlots) + 4, claimed);
    }
    std::filesystem::resize_file(slots, Glarn::SlotTable::fileSizeFor(80, claimed));
    writer.emplace(handler, "full", options, "");
    writer->initialize();
    EXPECT_NE(writer->ulmoId(), before);
    EXPECT_EQ(writer->members(), 0U);
  });
  if (!mounted)
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

TEST(FullFileSystem, AWriterThatFindsNoRoomToStartIsToldToTryAgain) {
  TempDir const directory;
  bool const mounted = inSmallFileSystem(directory.path(), [&](SmallFileSystem& space) {
    space.fill();
    TestMap map("full");
    Glarn::MapDescriptor const options{
        .mode = Glarn::GlarnType::writer, .localMem = false, .maxSize = 1 << 20};
    EXPECT_THROW(map.init(options), Orvo::MemoryResourceException);
    space.drain();
    map.init(options);
    map.safeWrite(TestRecord(1, 1));
    EXPECT_EQ(map.members(), 1U);
  });
  if (!mounted)
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

} // namespace
