// SPDX-License-Identifier: Apache-2.0
#include <Mem/RootPath.h>
#include <Mem/Watch.h>
#include <Mem/WriterLock.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Testing::eventually;

// The tests play both sides of a path: owned() may make and remove things below the base,
// visited() may only look. Both take names relative to the base directory.
class Paths : public testing::Test {
protected:
  Mem::RootPath owned(std::string name) const { return {handler, std::move(name), true}; }
  Mem::RootPath visited(std::string name) const { return {handler, std::move(name), false}; }

  Testing::TableDir dir;
  Testing::LogCapture log;
  Orvo::Platform::DebugHandler& handler = Orvo::defaultDebugHandler();
};

TEST_F(Paths, NamesThatCouldLeaveTheBaseReachNoFile) {
  // The file makes the refusals below count: a name such as "a/" or "a/../a", if it were tidied
  // into "a", would find it.
  ASSERT_TRUE(owned("a").replaceFile("file", "text"));
  // The s suffix keeps what follows the NUL in "a\0b". A plain literal converted to a string would
  // end there and become the valid name "a".
  for (auto const& name :
       {""s, "/a"s, "a/"s, "a//"s, "./a"s, "a/../a"s, ".."s, "a\0b"s, "a\nb"s, "a\x7f"s}) {
    // An owner learns of a bad name by an exception, while a visitor can be made with it and
    // merely finds no file.
    EXPECT_THROW(owned(name), Orvo::InvalidInitializeException) << name;
    EXPECT_FALSE(visited(name).readFile("file")) << name;
  }
  // Two dots are refused only as a whole component, so "..b" is an ordinary name.
  EXPECT_TRUE(owned("a/..b/" + std::string(100, 'v')).replaceFile("file", "text"));
}

TEST_F(Paths, NoLinkIsFollowedBelowTheBase) {
  Testing::TempDir const outside;
  std::ofstream(outside.path() / "file") << "secret";
  fs::create_directory_symlink(outside.path(), dir.path() / "link");
  EXPECT_FALSE(visited("link").readFile("file"));
  EXPECT_FALSE(owned("link/table").replaceFile("file", "text"));
  owned("link").removeFile("file");

  ASSERT_TRUE(owned("a").makeDirectory());
  fs::create_symlink(outside.path() / "file", dir.path() / "a/file");
  EXPECT_FALSE(owned("a").openFile("file", O_RDWR | O_CREAT));
  // This covers the removal through the link too, since file_size throws if the file is gone. Six
  // bytes are the length of "secret".
  EXPECT_EQ(fs::file_size(outside.path() / "file"), 6);

  ::mkfifo((dir.path() / "a/pipe").c_str(), 0600);
  // Opening a pipe that has no writer would normally block, so the refusal must come without
  // waiting for one.
  EXPECT_FALSE(visited("a").readFile("pipe"));
}

TEST_F(Paths, OthersGetNoAccess) {
  Mem::baseDirectoryIs(dir.path() / "new/base");
  // With an empty mask the permissions are just those the code asks for. The usual mask would hide
  // a mode that is too wide.
  mode_t const mask = ::umask(0);
  ASSERT_TRUE(owned("a/b").replaceFile("file", "text"));
  ASSERT_TRUE(owned("a/b").openFile("other", O_RDWR | O_CREAT));
  ::umask(mask);
  for (auto const& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(entry.status().permissions() & ~fs::perms::owner_all, fs::perms::none) << entry;
}

TEST_F(Paths, OnlyAnOwnerMakesOrRemoves) {
  EXPECT_FALSE(visited("a").replaceFile("file", "text"));
  ASSERT_TRUE(owned("a").replaceFile("file", "text"));
  visited("a").removeFile("file");
  // A cleanup takes only what is empty, so the file and its directory stay.
  owned("a").cleanup();
  EXPECT_EQ(visited("a").readFile("file"), "text");

  owned("a").removeFile("file");
  visited("a").cleanup();
  EXPECT_FALSE(fs::is_empty(dir.path()));
  owned("a").cleanup();
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Paths, LockNamesItsOwnerAndDiesWithIt) {
  // The child holds the lock while it waits in receive() for a message that is never sent, so only
  // its death can end the lock.
  Testing::Process first([&](auto const& parent) {
    Mem::WriterLock const lock(handler, owned("a"), "glarn");
    parent.send("locked");
    parent.receive();
  });
  first.receive();
  // The temporary lock is released at the end of the statement, so a successful call leaves
  // nothing held.
  auto const lock = [&] { Mem::WriterLock(handler, owned("a"), "glarn"); };
  EXPECT_THAT(lock, testing::ThrowsMessage<Orvo::InvalidInitializeException>(
                        testing::EndsWith(fmt::format("MemTest:{}", first.pid()))));
  first.kill();
  EXPECT_NO_THROW(lock());
}

/// Keeps up with a file by its watch alone.
class Follower : public Mem::InotifyMgr::Watcher {
public:
  // The watch is started in the body, when seen_ exists, because a notification writes to it.
  explicit Follower(Mem::RootPath const& root)
      : Watcher(root.debugHandler()), root_(root), watch_(debugHandler(), root, "file", this) {
    EXPECT_TRUE(watch_.initialize());
  }

  // Waits, since notifications arrive some time after the change. No value means that the file was
  // found missing, which is also the state at the start, so it proves something only after
  // contents have been seen.
  bool sees(std::optional<std::string> const& contents) const {
    return eventually([&] { return seen_ == contents; });
  }

private:
  void notify(std::string const& name, std::uint32_t /*mask*/) override {
    // Reads the file afresh instead of judging by the mask, so several events in a row still end
    // at the present contents.
    seen_ = root_.readFile(name);
  }

  Mem::RootPath root_;
  Mem::WatchDescriptor::Reader watch_;
  std::optional<std::string> seen_;
};

TEST_F(Paths, WatchOutlastsItsDirectories) {
  Mem::baseDirectoryIs(dir.path() / "new/base");
  Follower const follower(visited("a/b"));
  Follower(visited("a/b")); // Its end must not take the shared kernel watches along.
  // Removes first the file's own directory, then its parent, then the base with the directory
  // above it. After each, the owner makes the path anew and the watch must find it.
  for (auto const* const doomed : {"new/base/a/b", "new/base/a", "new"}) {
    // The second write shows that the watch on the remade directory lasts beyond its first event.
    for (auto const* const contents : {"made", "replaced"}) {
      owned("a/b").replaceFile("file", contents);
      ASSERT_TRUE(follower.sees(contents)) << doomed;
    }
    fs::remove_all(dir.path() / doomed);
    ASSERT_TRUE(follower.sees(std::nullopt)) << doomed;
  }
}

TEST_F(Paths, WatchSeesPastADirectoryThatAnOpenFileKeepsAlive) {
  Follower const follower(visited("a"));
  owned("a").replaceFile("file", "old");
  ASSERT_TRUE(follower.sees("old"));
  // While this is open the removed directory lives on in the kernel, so the follower cannot wait
  // for its end to learn that another directory has taken the name.
  Orvo::Fd const pin = visited("a").openFile("file", O_RDONLY);
  owned("a").removeFile("file");
  ASSERT_TRUE(follower.sees(std::nullopt));
  owned("a").cleanup();
  owned("a").replaceFile("file", "new");
  EXPECT_TRUE(follower.sees("new"));
}

// Another user who could make the default base, or a directory on the way to it, before the first
// process of this user would stop every writer of this user.
TEST(DefaultBase, LiesWhereNoOtherUserCanMakeItFirst) {
  fs::path const base = Mem::defaultBaseDirectory();
  uid_t const self = ::geteuid();
  for (fs::path ancestor = base.parent_path();; ancestor = ancestor.parent_path()) {
    // A missing ancestor is passed over, as the nearest existing one above it decides who can make
    // it. lstat does not follow a link, so a link on the way fails the directory check.
    if (struct stat status{}; ::lstat(ancestor.c_str(), &status) == 0) {
      EXPECT_TRUE(S_ISDIR(status.st_mode)) << ancestor;
      EXPECT_TRUE(status.st_uid == 0 || status.st_uid == self) << ancestor;
      EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0U) << ancestor << " is open to others";
    }
    // The parent of the root is the root itself, so without this the walk would not end.
    if (ancestor == ancestor.root_path())
      break;
  }
}

} // namespace
