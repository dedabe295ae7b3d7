// SPDX-License-Identifier: Apache-2.0
#include <Grace/Followers.h>
#include <Grace/Period.h>
#include <Grace/Report.h>
#include <Grace/Tails.h>
#include <Orvo/EventLoopTesting.h>
#include <SharedMem/SharedMemWrapper.h>
#include <support/Process.h>
#include <support/SystemCallFilter.h>
#include <support/TableDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <fstream>
#include <functional>
#include <span>

#include <sys/stat.h>

namespace {

constexpr std::uint32_t ulmo = 0x70001;

/// A writer's grace period over the file of a table, and followers of the table in this process.
struct Rig {
  Testing::TableDir dir;
  Orvo::Platform::DebugHandler& handler = Orvo::defaultDebugHandler();
  Mem::RootPath root{handler, "a/table", true};
  Grace::Period period;
  std::deque<Grace::Report> followers;

  Rig() { EXPECT_TRUE(period.attach(root, ulmo)); }

  Grace::Report& follower(std::uint32_t generation = ulmo) {
    Grace::Report& report = followers.emplace_back();
    report.attach(root, generation);
    return report;
  }
  void read(Grace::Report& report) { Grace::Report::Scope const reading(report); }
};

struct Case {
  char const* name;
  std::function<void(Rig&)> run;
};

std::array<sock_filter, 4> refusedBarrier{{
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_membarrier, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
}};

Case const cases[] = {
    {"AFollowerOutsideAReadHoldsNothing",
     [](Rig& rig) {
       rig.read(rig.follower());
       rig.period.begin();
       EXPECT_TRUE(rig.period.over());
     }},
    {"AFollowerInAReadHoldsThePeriodUntilItLeaves",
     [](Rig& rig) {
       Grace::Report& follower = rig.follower();
       follower.begin();
       rig.period.begin();
       EXPECT_FALSE(rig.period.over());
       EXPECT_FALSE(rig.period.over());
       follower.end();
       EXPECT_TRUE(rig.period.over());
     }},
    {"ACountThatHasMovedOnIsAnotherRead",
     [](Rig& rig) {
       Grace::Report& follower = rig.follower();
       follower.begin();
       rig.period.begin();
       follower.end();
       follower.begin();
       EXPECT_TRUE(rig.period.over());
       follower.end();
     }},
    {"ADeadFollowerHoldsNothing",
     [](Rig& rig) {
       Grace::Report& follower = rig.follower();
       follower.begin();
       rig.period.begin();
       follower.detach(); // closes its descriptor, as the kernel does for a follower that dies
       EXPECT_TRUE(rig.period.over());
       follower.end();
     }},
    {"NestedReadsAreOneRead",
     [](Rig& rig) {
       Grace::Report& follower = rig.follower();
       follower.begin();
       follower.begin();
       rig.period.begin();
       follower.end();
       EXPECT_FALSE(rig.period.over());
       follower.end();
       EXPECT_TRUE(rig.period.over());
     }},
    {"TwoFollowersInOneProcessTakeTwoLines",
     [](Rig& rig) {
       Grace::Report& first = rig.follower();
       Grace::Report& second = rig.follower();
       first.begin();
       rig.period.begin();
       rig.read(second);
       EXPECT_FALSE(rig.period.over());
       first.end();
       EXPECT_TRUE(rig.period.over());
     }},
    {"OnceAllLinesAreTakenAFollowerGoesUnreported",
     [](Rig& rig) {
       for (std::uint32_t line = 0; line < Grace::Followers::lines; ++line)
         ASSERT_TRUE(rig.follower().reporting()) << line;
       for (Grace::Report& follower : rig.followers)
         follower.begin();
       Grace::Report& unreported = rig.follower();
       EXPECT_FALSE(unreported.reporting());
       rig.period.begin();
       for (std::uint32_t line = 0; line < Grace::Followers::lines; ++line) {
         EXPECT_FALSE(rig.period.over());
         rig.followers[line].end();
       }
       EXPECT_TRUE(rig.period.over());
       rig.followers.front().detach();
       unreported.attach(rig.root, ulmo);
       EXPECT_TRUE(unreported.reporting());
     }},
    {"AFollowerOfAnotherGenerationOrLayoutGoesUnreported",
     [](Rig& rig) {
       EXPECT_FALSE(rig.follower(ulmo + 1).reporting());
       std::fstream file(rig.dir.path() / "a/table" / Grace::followersFileName,
                         std::ios::in | std::ios::out | std::ios::binary);
       file.seekp(offsetof(Grace::Followers::Header, version)).put(2);
       file.close();
       EXPECT_FALSE(rig.follower().reporting());
       // The writer replaces a file that is not of its layout and generation.
       ASSERT_TRUE(rig.period.attach(rig.root, ulmo));
       EXPECT_TRUE(rig.follower().reporting());
     }},
    {"AForkedChildStoresNothingOverItsParentsLine",
     [](Rig& rig) {
       Grace::Report& follower = rig.follower();
       follower.begin();
       rig.period.begin();
       Testing::Process child([&](Testing::Channel const&) {
         EXPECT_FALSE(follower.reporting());
         follower.end();
         rig.read(follower);
         follower.detach();
       });
       EXPECT_EQ(child.wait(), 0);
       EXPECT_FALSE(rig.period.over());
       follower.end();
       EXPECT_TRUE(rig.period.over());
     }},
    {"WithoutTheWritersBarrierEveryLiveFollowerIsWaitedFor",
     [](Rig&) {
       // The child inherits none of the rig's descriptors.
       Testing::Process child([](Testing::Channel const& parent) {
         Rig rig;
         Grace::Report& follower = rig.follower();
         parent.send(Testing::filterSystemCalls(refusedBarrier) ? "filtered" : "refused");
         rig.period.begin();
         EXPECT_FALSE(rig.period.over());
         rig.read(follower);
         EXPECT_TRUE(rig.period.over());
       });
       if (child.receive() != "filtered")
         GTEST_SKIP() << "this system cannot filter system calls";
       EXPECT_EQ(child.wait(), 0);
     }},
};

class GracePeriod : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Cases, GracePeriod, testing::ValuesIn(cases),
                         [](auto const& info) { return info.param.name; });

TEST_P(GracePeriod, EndsOnceNoFollowerCanStillReadWhatWasCut) {
  Rig rig;
  GetParam().run(rig);
}

/// A writer's file whose tails wait for a grace period.
class Tailed : public testing::Test {
protected:
  static constexpr std::uint32_t megabyte = 1 << 20;

  Tailed() {
    EXPECT_TRUE(tails.attach(rig.root, ulmo));
    file.keepTailsIn(tails);
    EXPECT_TRUE(file.attach(megabyte, Mem::Mode::readWrite));
    std::ranges::fill(bytes(), 'x');
  }

  std::span<char> bytes() const { return {static_cast<char*>(file.base()), file.size()}; }
  std::int64_t memoryHeld() const {
    struct stat status{};
    ::stat(file.getFilename().c_str(), &status);
    return status.st_blocks * 512;
  }
  static void passIntervals(int count) {
    for (int interval = 0; interval < count; ++interval) {
      Orvo::Platform::EventLoop::advanceTimers(Grace::Tails::interval);
      Orvo::Platform::EventLoop::poll();
    }
  }

  Rig rig;
  Grace::Tails tails;
  Mem::SharedMemWrapper file{rig.handler, rig.root, "slots", false};
};

TEST_F(Tailed, ATailGoesBackAnIntervalAfterItsCutOnceTheReadsUnderWayHaveEnded) {
  Grace::Report& follower = rig.follower();
  follower.begin();
  ASSERT_TRUE(file.resize(megabyte / 4));
  passIntervals(3);
  EXPECT_EQ(memoryHeld(), megabyte);
  follower.end();
  passIntervals(1);
  EXPECT_EQ(memoryHeld(), megabyte / 4);
  EXPECT_EQ(tails.waiting(), 0);
}

TEST_F(Tailed, ATailRegrownBeforeItWentBackReadsAsZerosAndStaysWithTheFile) {
  ASSERT_TRUE(file.resize(megabyte / 4));
  passIntervals(1);
  ASSERT_TRUE(file.resize(megabyte / 2));
  EXPECT_TRUE(std::ranges::all_of(bytes().first(megabyte / 4), [](char c) { return c == 'x'; }));
  EXPECT_TRUE(std::ranges::all_of(bytes().subspan(megabyte / 4), [](char c) { return c == 0; }));
  std::ranges::fill(bytes(), 'y');
  passIntervals(2);
  EXPECT_EQ(memoryHeld(), megabyte / 2);
  EXPECT_TRUE(std::ranges::all_of(bytes(), [](char c) { return c == 'y'; }));
}

// A writer that takes over files that another shrank finds their tails by their length.
TEST_F(Tailed, AWriterThatAttachesAdoptsTheTailBeyondItsSize) {
  ASSERT_TRUE(file.attach(megabyte / 4, Mem::Mode::readWrite));
  EXPECT_EQ(tails.waiting(), 0);
  tails.adopt();
  passIntervals(2);
  EXPECT_EQ(memoryHeld(), megabyte / 4);
  ASSERT_TRUE(file.resize(megabyte));
  EXPECT_TRUE(std::ranges::all_of(bytes().subspan(megabyte / 4), [](char c) { return c == 0; }));
}

} // namespace
