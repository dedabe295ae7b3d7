// SPDX-License-Identifier: Apache-2.0
// Another user of the machine prepares the tables' directories before the daemon first runs.

#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Testing::eventually;
using Testing::TestMap;

// The expected refusals below spell this number out, so the two must change together.
constexpr uid_t stranger = 65534;
constexpr char const* tableName = "some/table";

/// Runs `body` in a child that has become an unprivileged user.
void asStranger(std::function<void()> const& body) {
  // The change of user cannot be undone, so it happens in a child and the test itself remains
  // root.
  Testing::Process child([&](auto const& /*parent*/) {
    // The order matters: groups go first and the user id last, because a process that has given up
    // root may no longer change its groups. Setting the real, effective and saved ids alike leaves
    // no way back.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(stranger, stranger, stranger), 0);
    ASSERT_EQ(::setresuid(stranger, stranger, stranger), 0);
    body();
  });
  ASSERT_EQ(child.wait(), 0);
}

// One way in which the directories can be prepared, with the path and reason that the log must
// then give.
struct Trap {
  char const* name;
  /// Prepares the base directory, given a directory where anyone may create files.
  std::function<void(fs::path const& base)> set;
  /// The directory that is refused, below the shared directory, and why.
  char const* refused;
  char const* why;
};

// `PrintToStringParamName` builds the test names from this, so a trap's name may hold only
// characters allowed in a test name.
std::ostream& operator<<(std::ostream& out, Trap const& trap) { return out << trap.name; }

class OtherUser : public testing::TestWithParam<Trap> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "only root can become another user";
    // The stranger must be able to pass through the directory to reach `shared`, though not to
    // list it.
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(shared);
    // Anyone may create entries here, but the sticky bit lets only an entry's owner, the
    // directory's owner or root remove or rename it, as is usual for /tmp.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    // The base is named but not created: that is left to the trap, which runs before any map is
    // opened.
    Mem::baseDirectoryIs(shared / "base");
    GetParam().set(shared / "base");
  }

public:
  // Public and static, so that the test without this fixture at the end can use it too.
  static std::unique_ptr<TestMap> open(Glarn::GlarnType mode) {
    auto map = std::make_unique<TestMap>(tableName);
    map->init({.mode = mode, .localMem = false, .maxSize = 100});
    return map;
  }

protected:
  std::string refusal() const {
    return fmt::format("{} is not safe to use: {}", (shared / GetParam().refused).native(),
                       GetParam().why);
  }

  Testing::TableDir dir;
  // Initialized from `dir`, which therefore has to be declared before it.
  fs::path const shared = dir.path() / "shared";
  Testing::LogCapture log;
};

INSTANTIATE_TEST_SUITE_P(
    Traps, OtherUser,
    testing::Values(Trap{"BaseOfAnotherUser",
                         [](auto const& base) { asStranger([&] { fs::create_directory(base); }); },
                         "base", "it belongs to user 65534, not to user 0"},
                    Trap{"LinkAtTheBase",
                         [](auto const& base) {
                           // Both the directory and the link to it are made by the stranger. The
                           // decoy lies below `shared` too, so files written through the link
                           // would be found there.
                           asStranger([&] {
                             fs::create_directory(base.parent_path() / "decoy");
                             fs::create_directory_symlink(base.parent_path() / "decoy", base);
                           });
                         },
                         "base", "it is a symbolic link, owned by user 65534"},
                    Trap{"DirectoryBelowOfAnotherUser",
                         [](auto const& base) {
                           // The base belongs to root and is open only while the stranger creates
                           // "some" in it. Closed again, the base itself passes, and the refusal
                           // has to come from the directory below.
                           fs::create_directory(base);
                           fs::permissions(base, fs::perms::all);
                           asStranger([&] { fs::create_directory(base / "some"); });
                           fs::permissions(base, fs::perms::owner_all);
                         },
                         "base/some", "it belongs to user 65534, not to user 0"},
                    Trap{"BaseThatOthersMayWrite",
                         [](auto const& base) {
                           fs::create_directory(base);
                           // Set explicitly, because the mode that `create_directory` gives
                           // depends on the umask, while the expected text names 0777.
                           fs::permissions(base, fs::perms::all);
                         },
                         "base", "user 0 owns it, but others may write in it (mode 0777)"}),
    testing::PrintToStringParamName());

TEST_P(OtherUser, NeitherWriterNorFollowerUsesTheTables) {
  // A writer cannot do without its tables and throws. The followers below are made without an
  // exception, stay unmounted and only log the refusal.
  EXPECT_THAT(
      [] { open(Glarn::GlarnType::writer); },
      testing::ThrowsMessage<Orvo::InvalidInitializeException>(testing::HasSubstr(refusal())));
  for (auto const mode : {Glarn::GlarnType::reader, Glarn::GlarnType::shadow}) {
    auto const follower = open(mode);
    follower->tryAttach(); // A lasting refusal is told once.
    EXPECT_EQ(follower->mountStatus(), 0);
  }
  // Two lines in all, one for each follower, although `tryAttach` is called again on each. The
  // search for "ReaderMounter" leaves out other lines that carry the same refusal.
  EXPECT_EQ(std::ranges::count_if(log.lines(),
                                  [&](auto const& line) {
                                    return line.find(refusal()) != std::string::npos &&
                                           line.find("ReaderMounter") != std::string::npos;
                                  }),
            2);
  // Directories and links made by the trap may remain, but no table file may have been created
  // anywhere below `shared`.
  for (auto const& entry : fs::recursive_directory_iterator(shared))
    EXPECT_FALSE(entry.is_regular_file()) << entry;
}

TEST_P(OtherUser, AFollowerMountsOnceTheWayIsMended) {
  // Opened while the trap still stands, so the follower has been refused before the way is
  // cleared.
  auto const follower = open(Glarn::GlarnType::shadow);
  // For a link this removes the link and not its target, so the decoy is removed separately. In
  // the traps without one, removing a missing path is no error.
  fs::remove_all(shared / "base");
  fs::remove_all(shared / "decoy");
  auto const writer = open(Glarn::GlarnType::writer);
  writer->safeWrite(Testing::TestRecord(1, 1));
  follower->tryAttach();
  EXPECT_TRUE(eventually([&] { return follower->members() == 1; }));
  EXPECT_TRUE(log.contains(fmt::format("can follow {} again", tableName)));
}

// A follower of another user that may not enter the base names it and the reason.
TEST(OtherUsersFollower, SaysWhichDirectoryItMayNotEnterAndWhy) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can become another user";
  // Nothing lets others pass through this directory, as the fixture's `SetUp` does, so the
  // stranger fails on entering the base itself.
  Testing::TableDir const dir;
  auto const writer = OtherUser::open(Glarn::GlarnType::writer);
  writer->safeWrite(Testing::TestRecord(1, 1));
  asStranger([&] {
    // Captured and examined inside the child, since that is where the follower logs.
    Testing::LogCapture const log;
    auto const follower = OtherUser::open(Glarn::GlarnType::reader);
    EXPECT_EQ(follower->mountStatus(), 0);
    EXPECT_TRUE(log.contains(fmt::format("cannot follow {}: cannot open {}: Permission denied",
                                         tableName, dir.path().native())))
        << testing::PrintToString(log.lines());
  });
}

} // namespace
