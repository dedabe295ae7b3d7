#include <Mem/ReadReports.h>
#include <Mem/Shared.h>
#include <support/Process.h>
#include <support/SystemCallFilter.h>
#include <support/TableDir.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace {

using Mem::Mode;

/// A writer's descriptor and a follower's descriptor of one slot file, with the file of reports
/// beside it.
struct Followed {
  Testing::TableDir dir;
  Orvo::Platform::DebugHandler& handler = Orvo::defaultDebugHandler();
  Mem::RootPath root{handler, "a/table", true};
  Mem::Shared writerSlots{handler, root, "slots"};
  Mem::Shared followerSlots{handler, {handler, "a/table", false}, "slots"};
  Mem::ReadWatch watch;

  Followed() {
    EXPECT_TRUE(writerSlots.attach(4096, Mode::readWrite));
    EXPECT_TRUE(followerSlots.attach(4096, Mode::readOnly));
    EXPECT_TRUE(watch.attach(root, writerSlots.descriptor()));
  }
};

// A follower that has registered for the writer's barrier makes no fence of its own, so when the
// writer's barrier fails its even count may be a read whose opening store is not yet visible.
TEST(ReadWatch, WaitsForEveryLiveFollowerWhenTheBarrierIsRefused) {
  Testing::Process child([](Testing::Channel const& parent) {
    Followed followed;
    Mem::ReadReport report;
    report.attach(followed.root, followed.followerSlots.descriptor());
    std::array<sock_filter, 4> rules{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_membarrier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    parent.send(Testing::filterSystemCalls(rules) ? "filtered" : "refused");
    followed.watch.note();
    EXPECT_FALSE(followed.watch.passed());
    {
      Mem::ReadReport::Scope const read(report);
    }
    EXPECT_TRUE(followed.watch.passed());
  });
  if (child.receive() != "filtered")
    GTEST_SKIP() << "this system cannot filter system calls";
  EXPECT_EQ(child.wait(), 0);
}

} // namespace
