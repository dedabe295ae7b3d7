// SPDX-License-Identifier: Apache-2.0
#include <Orvo/System.h>
#include <Orvo/SystemLog.h>
#include <support/TempDir.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Orvo {
namespace {

/// A log daemon of its own, in place of the host's.
class LogSocket {
public:
  // A bind that fails throws before the log path is changed, and since the destructor of a
  // half-built object does not run, the path must not be redirected any earlier.
  explicit LogSocket(std::string const& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, and the address starts out zeroed, so the path
    // stays terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    checked("bind", path, [&] {
      return ::bind(socket_.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address);
    });
    Platform::systemLogPathIs(path);
  }
  // The log path is shared by the whole process, so a copy that was destroyed would put it back
  // while the first was still in use.
  LogSocket(LogSocket const&) = delete;
  LogSocket& operator=(LogSocket const&) = delete;
  ~LogSocket() { Platform::systemLogPathIs("/dev/log"); }

  /// The next record, or nothing if none is waiting.
  std::string take() const {
    char record[4096];
    // Each call takes one datagram. With none queued, recv returns -1 at once instead of blocking,
    // and the result is empty.
    auto const length = ::recv(socket_.get(), record, sizeof record, MSG_DONTWAIT);
    return length > 0 ? std::string(record, length) : std::string();
  }

private:
  Fd socket_{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
};

TEST(SystemLog, ALineIsOneLocalFiveDebugRecordWithTheProcessId) {
  Testing::TempDir const dir;
  LogSocket const log((dir.path() / "log").string());
  Platform::writeSystemLog("CANARY: mounted a\nb\x7f");
  // The priority is facility times 8 plus severity: 21 * 8 + 7 = 175 for local5 and debug.
  EXPECT_THAT(log.take(),
              testing::MatchesRegex(fmt::format(R"(<175>[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]+ )"
                                                R"(OrvoTest\[{}\]: CANARY: mounted a\\nb\\x7f)",
                                                ::getpid())));
  // An empty second read shows that the newline in the text did not split it into two records.
  EXPECT_EQ(log.take(), "");
}

TEST(SystemLog, NeitherTheLineNorTheProgramsNameCanForgeARecord) {
  Testing::TempDir const dir;
  LogSocket const log((dir.path() / "log").string());
  // The name holds a real newline, a control byte, and a backslash followed by n. Doubling the
  // backslash in the record keeps the last apart from an escaped newline.
  std::string forged = "mld\nFORGED: \x9b\\n";
  char* const name = std::exchange(program_invocation_short_name, forged.data());
  Platform::writeSystemLog("CANARY: mounted \\n\xff");
  // The global must point back to the old name before the string goes out of scope.
  program_invocation_short_name = name;
  std::string const record = log.take();
  EXPECT_THAT(record, testing::EndsWith(fmt::format(R"( mld\nFORGED: \x9b\\n[{}]: CANARY: mounted )"
                                                    R"(\\n\xff)",
                                                    ::getpid())));
  EXPECT_EQ(std::ranges::count(record, '\n'), 0);
}

} // namespace
} // namespace Orvo
