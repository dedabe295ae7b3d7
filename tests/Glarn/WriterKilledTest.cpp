// SPDX-License-Identifier: Apache-2.0
// A writer can be killed between any two instructions. Here one is stepped through a change, and
// every state of its files is handed to a reader and to a successor.

#include "WriterFixture.h"
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TestReader.h>

#include <csignal>
#include <fstream>

#include <sys/ptrace.h>
#include <sys/wait.h>

namespace Testing {
namespace {

class KilledWriterTest : public WriterFixture {
protected:
  using Records = std::vector<TestRecord>;
  using Files = std::array<std::string, 5>;
  static constexpr std::array fileNames{"slots", "buckets", "conquer.1", "conquer.2", "ulmo"};

  /// Each distinct state that the files pass through while a new process makes the change.
  std::vector<Files> statesDuring(std::function<void()> const& change) {
    writer.reset();
    Process child([&](Channel const& parent) {
      open();
      bool const traced = ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0;
      parent.send(traced ? "traced" : "refused");
      if (traced) {
        ::raise(SIGSTOP);
        change();
        ::raise(SIGSTOP);
      }
    });
    std::vector<Files> states;
    if (child.receive() != "traced")
      return states;

    std::array const mapped{withRoom(0), withRoom(1), withRoom(2), withRoom(3), file("ulmo")};
    int status = 0;
    ::waitpid(child.pid(), &status, 0);
    do {
      if (states.empty() || !std::ranges::equal(mapped, states.back(), {}, &MappedFile::bytes))
        std::ranges::transform(mapped, states.emplace_back().begin(), &MappedFile::bytes);
      ::ptrace(PTRACE_SINGLESTEP, child.pid(), nullptr, nullptr);
      ::waitpid(child.pid(), &status, 0);
    } while (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP);
    return states;
  }

  /// A file may be longer than it need be, so one mapping can cover all that it will grow to.
  MappedFile withRoom(std::size_t index) const {
    std::filesystem::path const path = directory() / fileNames.at(index);
    resize_file(path, file_size(path) + 4096);
    return MappedFile(path);
  }

  void restore(Files const& files) {
    writer.reset();
    for (std::size_t i = 0; i < files.size(); ++i)
      std::ofstream(directory() / fileNames[i]) << files[i];
  }

  /// A reader of the dead writer's files sees the change whole or not at all, and finds every key.
  void expectReadable(Records const& before, Records const& after) {
    TestReader reader(handler, name);
    ASSERT_TRUE(reader.initialize());
    Records const seen = recordsOf(reader);
    EXPECT_THAT(seen, testing::AnyOf(before, after));
    for (TestRecord const& record : seen) {
      bool found = false;
      EXPECT_EQ(reader.lookup(record.key(), found, nullptr), record);
    }
  }

  /// Whatever state the change stops in, the table is kept as it was before or after, or made anew.
  void killThroughout(std::function<void()> const& change) {
    LogCapture const log;
    SharedMem::UlmoId const generation = writer->ulmoId();
    Records const before = recordsOf(*writer);
    std::vector<Files> const states = statesDuring(change);
    if (states.empty())
      GTEST_SKIP() << "this system does not let a process be traced";
    open();
    Records const after = recordsOf(*writer);
    ASSERT_NE(before, after);
    ASSERT_GT(states.size(), 8U);

    for (Files const& state : states) {
      SCOPED_TRACE(&state - states.data());
      restore(state);
      expectReadable(before, after);
      open();
      Records const kept = recordsOf(*writer);
      if (writer->ulmoId() == generation) {
        EXPECT_THAT(kept, testing::AnyOf(before, after));
      } else {
        EXPECT_THAT(kept, testing::IsEmpty());
        EXPECT_TRUE(&state != &states.front() && &state != &states.back());
      }

      // Damage that the successor overlooked would show once every bucket has been used.
      for (std::uint32_t id = 0; id < 400; ++id)
        put(TestKey(1000 + id, ~id));
      EXPECT_EQ(recordsOf(*writer).size(), kept.size() + 400);
      EXPECT_TRUE(writer->validate());
    }
  }
};

TEST_F(KilledWriterTest, InAnUpdateThatCompactsTheQueue) {
  open();
  putRange(0, 3);
  while (queue().entries.size() < queue().capacity)
    put(1);
  killThroughout([&] { put(1, 2); });
}

TEST_F(KilledWriterTest, InAnInsertionThatGrowsBothFiles) {
  open();
  // The last bucket has a chain, none of which belongs in the new last bucket.
  for (std::uint32_t id = 0; id < 32; ++id)
    put(TestKey(id, id % 3 == 0 ? 31 : id * 2));
  killThroughout([&] { put(TestKey(32, 5)); });
}

TEST_F(KilledWriterTest, InAnInsertionThatSetsUpSlotsAheadOfTheGrowth) {
  open();
  putRange(0, 24);
  killThroughout([&] { put(24); });
}

TEST_F(KilledWriterTest, InARemovalThatShrinksTheSlots) {
  open();
  putRange(0, 35);
  eraseRange(0, 19);
  killThroughout([&] { erase(19); });
}

TEST_F(KilledWriterTest, InTheRemovalAfterItThatHalvesTheBuckets) {
  open();
  putRange(0, 35);
  eraseRange(0, 20);
  // Still twice as many as a quarter full allows.
  EXPECT_EQ(file("buckets").get(offsetof(Glarn::BucketTable::Header, numBuckets) + 4), 64U);
  killThroughout([&] { erase(20); });
}

} // namespace
} // namespace Testing
