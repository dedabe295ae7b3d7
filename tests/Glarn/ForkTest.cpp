// SPDX-License-Identifier: Apache-2.0
// A forked child has a copy of each of its parent's maps, and no part in their tables.

#include "MapFixture.h"
#include <support/Process.h>
#include <support/Wait.h>

#include <sys/wait.h>
#include <unistd.h>

namespace Testing {
namespace {

using Glarn::GlarnType;

// Forks in the middle of a test, so the child holds the same map objects, mappings and descriptors
// as the test itself.
class Fork : public MapFixture {
protected:
  /// Runs `body` in a child that, unlike a `Process`, has whatever fork leaves it.
  static pid_t fork(std::function<void()> const& body) {
    // Output still buffered here would otherwise be printed by both processes.
    std::fflush(nullptr);
    pid_t const pid = Orvo::checked("fork", "", ::fork);
    if (pid == 0) {
      // An exception must not leave the child's copy of the test's stack, or the child would go on
      // with the parent's test.
      EXPECT_NO_THROW(body());
      // _exit() flushes nothing and runs no exit handlers, so the output has to be written out
      // first. HasFailure() also counts failures that the test had before the fork.
      std::fflush(nullptr);
      ::_exit(HasFailure() ? 1 : 0);
    }
    return pid;
  }

  static void inChild(std::function<void()> const& body) {
    // Starts as a failure, so a waitpid() that fails does not pass for a clean exit; death by a
    // signal is nonzero as well.
    int status = -1;
    ::waitpid(fork(body), &status, 0);
    EXPECT_EQ(status, 0);
  }

  static bool comesToHold(TestMap const& map, Generations const& records) {
    return eventually([&] { return generations(map) == records; });
  }
};

TEST_F(Fork, AChildThatDestroysWhatItInheritedLeavesItsParentAsItWas) {
  MapPtr writer = writerOf({{1, 1}});
  MapPtr shadow = open(GlarnType::shadow);
  ASSERT_TRUE(eventually([&] { return writer->writerCounters().readers == 1; }));
  *writer->directWrite(2) = TestRecord(2, 1);

  // The resets act on the child's own pointers. The parent's write of key 2 is still uncommitted
  // here and has to survive them.
  inChild([&] {
    shadow.reset();
    writer.reset();
  });

  writer->directCommit();
  EXPECT_TRUE(writer->validate());
  EXPECT_TRUE(exists(file("glarn.kick")));
  EXPECT_THROW(open(GlarnType::writer), Orvo::InvalidInitializeException);
  ASSERT_TRUE(comesToHold(*shadow, {{1, 1}, {2, 1}}));
  EXPECT_EQ(writer->writerCounters().kickStat2, 0U) << "a connection has ended";

  // Only its watch can tell a shadow without a table of the next one.
  writer->cleanupAndDetach();
  ASSERT_TRUE(comesToHold(*shadow, {}));
  writer = writerOf({{3, 1}});
  EXPECT_TRUE(comesToHold(*shadow, {{3, 1}}));
}

TEST_F(Fork, AChildCanReadItsParentsTableButNotChangeIt) {
  MapPtr const writer = writerOf({{1, 1}});
  MapPtr const reader = open(GlarnType::reader);
  inChild([&] {
    EXPECT_THROW(writer->safeWrite(TestRecord(2, 1)), Orvo::NoPermissionException);
    EXPECT_THROW(writer->safeRemove(1), Orvo::NoPermissionException);
    EXPECT_THROW(writer->cleanup(), Orvo::InvalidInitializeException);
    EXPECT_EQ(generations(*reader), (Generations{{1, 1}}));
  });

  *writer->directUpdate(1) = TestRecord(1, 2);
  inChild([&] { EXPECT_THROW(writer->directCommit(), Orvo::NoPermissionException); });
  // The parent has not committed its update either, so a reader opened now still finds generation
  // 1.
  EXPECT_EQ(generations(*open(GlarnType::reader)), (Generations{{1, 1}}));
}

TEST_F(Fork, AWriterEndsWithItsProcessThoughAChildLivesOn) {
  Process daemon([](Channel const& test) {
    MapPtr const writer = writerOf({{1, 1}});
    test.send("writing");
    test.receive();
    // This child inherits the daemon's descriptors and blocks on the channel, so it outlives the
    // kill.
    fork([&] {
      test.send("forked");
      test.receive();
    });
    Orvo::Platform::EventLoop::run();
  });
  daemon.receive();
  MapPtr const shadow = open(GlarnType::shadow);
  // The shadow must have caught up before the daemon is killed.
  ASSERT_TRUE(eventually([&] { return shadow->quiesced(); }));
  daemon.send("fork");
  daemon.receive();
  daemon.kill();

  MapPtr successor;
  // Would throw if the surviving child still held the writer's place. Key 1 outlasts the killed
  // writer, and the shadow goes over to the successor.
  EXPECT_NO_THROW(successor = writerOf({{2, 1}}));
  EXPECT_TRUE(comesToHold(*shadow, {{1, 1}, {2, 1}}));
  // Releases the forked child, which is still waiting to receive.
  daemon.send("end");
}

} // namespace
} // namespace Testing
