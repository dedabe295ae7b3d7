// SPDX-License-Identifier: Apache-2.0
// A writer, a reader and both kinds of shadow together, when memory runs out.

#include "MapFixture.h"
#include <Mem/ReaderKickSm.h>
#include <Orvo/EventLoopTesting.h>
#include <support/Process.h>
#include <support/SmallFileSystem.h>
#include <support/Wait.h>

#include <fstream>

namespace {

using namespace Testing;
using Glarn::GlarnType;
namespace EventLoop = Orvo::Platform::EventLoop;

/// Whether a step ran through, or was refused with an exception of this type.
template <class Error>
bool succeeds(std::function<void()> const& step) {
  try {
    step();
    return true;
  } catch (Error const&) {
    return false;
  }
}

class OutOfMemory : public MapFixture {
protected:
  using Refusal = Orvo::MemoryResourceException;

  /// From the making of the files on. Whatever is refused is done again.
  void runWorkload() {
    MapPtr const writer = openAtLast(GlarnType::writer);
    std::array const followers{openAtLast(GlarnType::reader), openAtLast(GlarnType::shadow),
                               openAtLast(GlarnType::keyshadow)};
    Generations records;
    auto const allHold = [&] {
      while (!succeeds<Refusal>([&] { EXPECT_TRUE(writer->validate()); })) {
      }
      EXPECT_EQ(generations(*writer), records);
      for (MapPtr const& follower : followers)
        EXPECT_TRUE(comesToHold(*follower, records)) << follower->mode();
    };
    allHold();

    // The shadows hear nothing meanwhile, so the queue grows too.
    for (std::uint32_t id = 0; id < 700; ++id) {
      if (!succeeds<Refusal>([&] { writer->safeWrite(TestRecord(id, 1)); })) {
        allHold();
        writer->safeWrite(TestRecord(id, 1));
      }
      records[id] = 1;
    }
    allHold();

    // The last shrink waits for the shadows, and so runs from the event loop.
    for (std::uint32_t id = 0; id < 690; ++id) {
      if (!succeeds<Refusal>([&] { writer->safeRemove(id); })) {
        allHold();
        writer->safeRemove(id);
      }
      records.erase(id);
    }
    allHold();
  }

  static MapPtr openAtLast(GlarnType mode) {
    MapPtr map;
    auto const attempt = [&] { succeeds<Refusal>([&] { map = open(mode); }); };
    succeeds<Orvo::InvalidInitializeException>(attempt);
    return map ? std::move(map) : open(mode);
  }

  static bool comesToHold(TestMap const& map, Generations const& records) {
    return eventually([&] {
      // In steps short of the time that a writer has to answer a shadow, which it does in a turn.
      EventLoop::advanceTimers(Mem::ReaderKickSm::answerTime / 5);
      bool same = false;
      succeeds<Refusal>([&] { same = map.quiesced() && generations(map) == records; });
      return same && map.members() == records.size();
    });
  }
};

TEST_F(OutOfMemory, WhicheverRequestFailsTheTableIsSoundAndItsFollowersConverge) {
  int granted = 0;
  for (bool struck = true; struck && !HasFailure(); ++granted) {
    SCOPED_TRACE(granted);
    FailingMemory const memory(granted);
    runWorkload();
    struck = memory.struck();
    std::filesystem::remove_all(file(""));
  }
  EXPECT_GT(granted, 50);
  EXPECT_FALSE(log.contains("orruption"));
}

// Even a read of a hole takes memory, and is answered with SIGBUS if there is none.
TEST_F(OutOfMemory, AFullFileSystemRefusesTheWriterAndKillsNoReader) {
  Process child([&](Channel const& parent) {
    SmallFileSystem const space(dir.path(), 1 << 20);
    parent.send(space.mounted() ? "mounted" : "refused");
    if (!space.mounted())
      return;
    MapPtr const writer = writerOf({});
    MapPtr const reader = open(GlarnType::reader);
    std::uint32_t count = 0;
    while (succeeds<Refusal>([&] { writer->safeWrite(TestRecord(count, 1)); }))
      ++count;
    EXPECT_TRUE(writer->validate());
    EXPECT_EQ(generations(*reader).size(), count);

    for (std::uint32_t id = 1; id < count; ++id)
      writer->safeRemove(id);
    std::ofstream(dir.path() / "ballast") << std::string(1 << 20, 'x');
    EXPECT_EQ(generations(*reader), (Generations{{0, 1}}));
  });
  if (child.receive() != "mounted")
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
  EXPECT_EQ(child.wait(), 0);
}

} // namespace
