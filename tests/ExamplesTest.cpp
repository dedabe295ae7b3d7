// SPDX-License-Identifier: Apache-2.0
#include <support/Captured.h>
#include <support/Process.h>
#include <support/TempDir.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

/// A command line, run in a directory of the test's with the examples on the path.
class Command {
public:
  /// With an `output`, the command writes there instead of to `out`.
  Command(Testing::TempDir const& dir, std::string const& line, int output = -1)
      : process_([&](auto&) { exec(dir, line, output < 0 ? out.fd() : output); },
                 {out.fd(), err.fd(), output < 0 ? out.fd() : output}) {}

  pid_t pid() const { return process_.pid(); }
  bool running() { return process_.running(); }
  int wait() { return process_.wait(); }
  // Returns the exit status, so a test can tell a clean end, 0, from one caused by the signal.
  int stop(int signal) {
    kill(process_.pid(), signal);
    return wait();
  }

  // Output arrives while the command runs, so this looks again until the text turns up or the wait
  // gives up. It searches everything printed so far, not just what is new.
  bool prints(std::string_view text) const {
    return Testing::eventually([&] { return out.text().find(text) != std::string::npos; });
  }

  // Declared before the process, whose constructor uses their descriptors: members are initialized
  // in the order of declaration.
  Testing::Captured const out, err;

private:
  // Runs in the child process. A successful execl does not return, so the failure below is reached
  // only when the shell cannot be started.
  void exec(Testing::TempDir const& dir, std::string const& line, int output) const {
    dup2(output, STDOUT_FILENO);
    dup2(err.fd(), STDERR_FILENO);
    std::filesystem::current_path(dir.path());
    // Temporary files also land in the test's directory, where the checks for an empty directory
    // would find leftovers.
    setenv("TMPDIR", dir.path().c_str(), 1);
    // The shell's own exec replaces it with the command under the same process number, so signals
    // sent to pid() reach the command and not a shell around it.
    execl("/bin/sh", "sh", "-c", ("PATH='" MLD_EXAMPLES "':$PATH; exec " + line).c_str(), nullptr);
    FAIL() << "no shell";
  }

  Testing::Process process_;
};

/// Whether the process runs the program and has a handler for the signal, as the kernel tells.
bool handles(pid_t pid, std::string const& program, int signal) {
  // If the process is gone the file does not open, the loop reads nothing and the result is false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool named = false;
  for (std::string line; std::getline(status, line);) {
    // The Name line comes before SigCgt. Checking it rules out the moment when the process is
    // still the test program or the shell, whose handlers do not count.
    named = named || line == "Name:\t" + program;
    // The mask is hexadecimal, with signal n at bit n - 1: SIGINT is 2, so a mask ending in 2 has
    // its bit set.
    if (line.starts_with("SigCgt:"))
      return named && ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  return false;
}

/// A pipe that nobody reads, filled up, so that a write to it waits for ever.
struct FullPipe {
  FullPipe() {
    int ends[2];
    // Without O_NONBLOCK the loop that fills the pipe would itself wait for ever on the last
    // write.
    Orvo::checked("pipe", "", [&] { return pipe2(ends, O_NONBLOCK); });
    in.reset(ends[0]);
    out.reset(ends[1]);
    std::string const block(4096, 'x');
    while (write(out.get(), block.data(), block.size()) > 0) {
    }
    // Clears O_NONBLOCK again, so that the command's write waits instead of failing at once.
    fcntl(out.get(), F_SETFL, 0);
  }

  // The read end must stay open too, or a write would end in SIGPIPE instead of waiting.
  Orvo::Fd in, out;
};

class Examples : public testing::Test {
protected:
  // The text is part of a regular expression, so callers must escape its special characters. The
  // pattern has to match all of the error output, which makes a second line a failure.
  void expectError(std::string const& line, std::string const& text) const {
    SCOPED_TRACE(line);
    Command command(dir, line);
    EXPECT_THAT(command.wait(), testing::AnyOf(1, 2));
    EXPECT_EQ(command.out.text(), "");
    EXPECT_THAT(command.err.text(), MatchesRegex("mld-[a-z]+: [^\n]*" + text + "[^\n]*\n"));
  }

  Testing::TempDir const dir;
};

TEST_F(Examples, GiveHelpAndOneLineErrors) {
  for (std::string const name : {"mld-publish", "mld-show", "mld-watch", "mld-replicate"}) {
    Command help(dir, name + " --help");
    EXPECT_EQ(help.wait(), 0);
    EXPECT_THAT(help.out.text(), testing::StartsWith("Usage: " + name));
    expectError(name + " --what", "--what");
  }
  expectError("mld-publish", "missing DIR");
  expectError("mld-watch nowhere", "nowhere is not a directory");
  expectError("mld-show . routes", "unknown command routes");
  // The shell's printf turns the argument into "rou", a line break, "tes", a backslash and "n".
  // The message must show the break as \n and double the real backslash, so that it stays on one
  // line and the two remain distinct.
  expectError(R"-(mld-show . "$(printf 'rou\ntes\\n')")-", R"(unknown command rou\\ntes\\\\n)");
  expectError("mld-show . groups more", "unexpected argument more");
  expectError("mld-show . groups", "no readable table");
  // None of the failed commands may leave a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Examples, ShowAndWatchWhatIsPublished) {
  // The watch starts before there is a publisher, so it must pick up the tables when they appear.
  Command watch(dir, "mld-watch .");
  ASSERT_TRUE(watch.prints("watching 0 groups"));
  Command publish(dir, "mld-publish .");
  ASSERT_TRUE(publish.prints("ready\n"));
  EXPECT_TRUE(watch.prints("+ source ethernet2 ff3e::200 2001:db8:b::1\n"));
  EXPECT_EQ(publish.stop(SIGINT), 0);

  // The publisher has already stopped, so each show reads the files that it left.
  for (auto const& [name, member] : {std::pair{"groups", R"("ff3e::100")"},
                                     {"static-groups", R"("ff3e::100")"},
                                     {"dynamic-groups", R"("ff3e::300")"},
                                     {"summary", R"("ipAddress":"fe80::1:1","numGroups":2)"},
                                     {"querier", R"("querier":"fe80::7")"},
                                     {"parameters", R"("startupQueryInterval":31.25)"},
                                     {"statistics", R"("reportsReceived":96)"}}) {
    Command show(dir, std::string("mld-show . --json ") + name);
    EXPECT_EQ(show.wait(), 0) << show.err.text();
    EXPECT_THAT(show.out.json(), HasSubstr(member));
  }

  // The same watch must follow the new publisher and report the groups that it removes.
  Command restarted(dir, "mld-publish . --churn");
  EXPECT_TRUE(watch.prints("- group  vlan10 ff3e::c:"));
  EXPECT_EQ(restarted.stop(SIGTERM), 0);
  EXPECT_EQ(watch.stop(SIGTERM), 0);
  // Checked once all three have ended, so that late error output counts as well.
  EXPECT_EQ(watch.err.text() + publish.err.text() + restarted.err.text(), "");
}

TEST_F(Examples, AnInterruptedShowEndsAsInterruptedWhereverItWas) {
  Command publish(dir, "mld-publish .");
  ASSERT_TRUE(publish.prints("ready\n"));
  FullPipe const stuck;
  Command show(dir, "mld-show . --json groups", stuck.out.get());
  // A signal sent before the handler is in place would end the process by default and prove
  // nothing about the show.
  ASSERT_TRUE(Testing::eventually([&] { return handles(show.pid(), "mld-show", SIGINT); }));
  // Once its output waits, one signal more ends it, whatever the first found the show doing.
  EXPECT_TRUE(Testing::eventually([&] {
    kill(show.pid(), SIGINT);
    return !show.running();
  }));
  // The status is 130, as SIGINT is 2.
  EXPECT_EQ(show.wait(), 128 + SIGINT);
  EXPECT_EQ(publish.stop(SIGINT), 0);
}

TEST_F(Examples, AShowWhoseReaderHasGoneEndsQuietlyAsAPipeEndsIt) {
  Command publish(dir, "mld-publish .");
  ASSERT_TRUE(publish.prints("ready\n"));
  EXPECT_EQ(publish.stop(SIGINT), 0);
  for (char const* const line : {"mld-show . groups", "mld-show . --json statistics"}) {
    int ends[2];
    // The read end is closed before the command starts, so no process holds it and the first write
    // meets a broken pipe.
    Orvo::checked("pipe", "", [&] { return pipe2(ends, O_CLOEXEC); });
    ::close(ends[0]); // Nobody reads.
    Orvo::Fd const out(ends[1]);
    Command show(dir, line, out.get());
    // SIGPIPE is 13, so the status is 141, with no message about the failed write.
    EXPECT_EQ(show.wait(), 128 + SIGPIPE) << line;
    EXPECT_EQ(show.err.text(), "") << line;
  }
}

TEST_F(Examples, EachShowNeedsOnlyTheTablesItReads) {
  Command publish(dir, "mld-publish .");
  ASSERT_TRUE(publish.prints("ready\n"));
  EXPECT_EQ(publish.stop(SIGINT), 0);
  // Removing one table's directory shows which commands depend on it: the three below still work,
  // and the four after them must name the missing table.
  std::filesystem::remove_all(dir.path() / "routing6/mld/querier");
  for (auto const& [command, group] : {std::pair{"groups", "ff3e::100"},
                                       {"static-groups", "ff3e::100"},
                                       {"dynamic-groups", "ff3e::300"}}) {
    Command show(dir, std::string("mld-show . ") + command);
    EXPECT_EQ(show.wait(), 0) << command << ": " << show.err.text();
    EXPECT_THAT(show.out.text(), HasSubstr(group)) << command;
  }
  for (char const* const command : {"summary", "querier", "parameters", "statistics"})
    expectError(std::string("mld-show . ") + command, "no readable table at .*/querier/");
  std::filesystem::remove_all(dir.path() / "routing6/gmp");
  expectError("mld-show . groups", "no readable table at .*/membership");
  // The dynamic groups can still be read with both directories gone.
  Command show(dir, "mld-show . dynamic-groups");
  EXPECT_EQ(show.wait(), 0) << show.err.text();
}

TEST_F(Examples, TheDemoRunsThroughAndLeavesNothing) {
  // The inner quotes keep paths that contain spaces whole when the shell splits the line.
  Command demo(dir, "'" MLD_DEMO "' '" MLD_EXAMPLES "'");
  EXPECT_EQ(demo.wait(), 0);
  EXPECT_EQ(demo.err.text(), "");
  EXPECT_THAT(demo.out.text(), HasSubstr("[ethernet1].querierConfig.queryInterval = 60"));
  EXPECT_THAT(demo.out.text(), HasSubstr("[vlan10] deleted"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
