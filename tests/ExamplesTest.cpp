#include <support/Captured.h>
#include <support/Process.h>
#include <support/TempDir.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <csignal>

#include <unistd.h>

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

/// A command line, run in a directory of the test's with the examples on the path.
class Command {
public:
  Command(Testing::TempDir const& dir, std::string const& line)
      : process_([&](auto&) { exec(dir, line); }, {out.fd(), err.fd()}) {}

  int wait() { return process_.wait(); }
  int stop(int signal) {
    kill(process_.pid(), signal);
    return wait();
  }

  bool prints(std::string_view text) const {
    return Testing::eventually([&] { return out.text().find(text) != std::string::npos; });
  }

  Testing::Captured const out, err;

private:
  void exec(Testing::TempDir const& dir, std::string const& line) const {
    dup2(out.fd(), STDOUT_FILENO);
    dup2(err.fd(), STDERR_FILENO);
    std::filesystem::current_path(dir.path());
    setenv("TMPDIR", dir.path().c_str(), 1);
    execl("/bin/sh", "sh", "-c", ("PATH='" MLD_EXAMPLES "':$PATH; exec " + line).c_str(), nullptr);
    FAIL() << "no shell";
  }

  Testing::Process process_;
};

class Examples : public testing::Test {
protected:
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
  expectError("mld-show . groups more", "unexpected argument more");
  expectError("mld-show . groups", "no readable table");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Examples, ShowAndWatchWhatIsPublished) {
  Command watch(dir, "mld-watch .");
  ASSERT_TRUE(watch.prints("watching 0 groups"));
  Command publish(dir, "mld-publish .");
  ASSERT_TRUE(publish.prints("ready\n"));
  EXPECT_TRUE(watch.prints("+ source ethernet2 ff3e::200 2001:db8:b::1\n"));
  EXPECT_EQ(publish.stop(SIGINT), 0);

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

  Command restarted(dir, "mld-publish . --churn");
  EXPECT_TRUE(watch.prints("- group  vlan10 ff3e::c:"));
  EXPECT_EQ(restarted.stop(SIGTERM), 0);
  EXPECT_EQ(watch.stop(SIGTERM), 0);
  EXPECT_EQ(watch.err.text() + publish.err.text() + restarted.err.text(), "");
}

TEST_F(Examples, TheDemoRunsThroughAndLeavesNothing) {
  Command demo(dir, "'" MLD_DEMO "' '" MLD_EXAMPLES "'");
  EXPECT_EQ(demo.wait(), 0);
  EXPECT_EQ(demo.err.text(), "");
  EXPECT_THAT(demo.out.text(), HasSubstr("[ethernet1].querierConfig.queryInterval = 60"));
  EXPECT_THAT(demo.out.text(), HasSubstr("[vlan10] deleted"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
