// SPDX-License-Identifier: Apache-2.0
// Followers of every kind that meet a writer stopped while it makes its table.

#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using Glarn::GlarnType;
using Testing::eventually;
using Testing::TestMap;
using Testing::TestRecord;

constexpr char const* tableName = "made";
constexpr std::uint32_t records = 50;

/// A writer that stops itself when it logs a line that holds `stopAt`, then writes every record
/// in this generation and waits to be killed.
Testing::Process writer(std::string stopAt, std::uint32_t generation) {
  return Testing::Process([stopAt = std::move(stopAt), generation](auto const& parent) {
    Orvo::Platform::prefixLevelMaskIs("", 0b11);
    Orvo::Platform::logSinkIs([stopAt](Orvo::Platform::LogRecord const& line) {
      if (!stopAt.empty() && line.text.find(stopAt) != std::string_view::npos)
        ::raise(SIGSTOP);
    });
    auto const map = Testing::openShared(tableName, GlarnType::writer);
    for (std::uint32_t id = 0; id < records; ++id)
      map->safeWrite(TestRecord(id, generation));
    parent.send("written");
    parent.receive();
  });
}

struct Followers {
  void open() {
    for (auto const mode : {GlarnType::reader, GlarnType::shadow, GlarnType::keyshadow})
      maps.push_back(Testing::openShared(tableName, mode));
  }

  bool unmounted() const {
    return std::ranges::all_of(maps, [](auto const& map) { return map->mountStatus() == 0; });
  }

  bool hold(std::uint32_t generation) const {
    return std::ranges::all_of(maps, [&](auto const& map) {
      return generations(*map) == Testing::uniform(records, generation);
    });
  }

  /// The reader's, the shadow's and the key shadow's mount status.
  std::vector<std::uint32_t> statuses() const {
    std::vector<std::uint32_t> statuses;
    for (auto const& map : maps)
      statuses.push_back(map->mountStatus());
    return statuses;
  }

  std::vector<std::unique_ptr<TestMap>> maps;
};

// Between the files and the generation that announces them, and between the old table's end and
// the new one's announcement, a follower finds a table only half made. That is no failure: it
// says nothing at level 0 and mounts the table once it is made.
TEST(ATableBeingMade, IsNoFailureToItsFollowersAndTheyMountItOnceItIsMade) {
  struct Case {
    char const* name;
    bool madeAnew;
    char const* stopAt;
  };
  Case const cases[] = {
      {"a new table, its files made and not yet announced", false, "GlarnWriter::attach() success"},
      {"a table made anew, its files made and not yet announced", true,
       "GlarnWriter::attach(): re-formatted successfully"},
  };
  for (auto const& [name, madeAnew, stopAt] : cases) {
    SCOPED_TRACE(name);
    Testing::TableDir const dir;
    Followers followers;
    if (madeAnew) {
      Testing::Process first = writer("", 1);
      ASSERT_EQ(first.receive(), "written");
      followers.open();
      ASSERT_TRUE(eventually([&] { return followers.hold(1); }));
      first.kill();
      // Its successor cannot keep a table without slots, and makes it anew.
      std::filesystem::remove(std::filesystem::path(dir.path()) / tableName / "slots");
    }

    Testing::LogCapture const log;
    Testing::Process second = writer(stopAt, 2);
    ASSERT_TRUE(second.stoppedItself());
    if (!madeAnew)
      followers.open();
    EXPECT_TRUE(eventually([&] { return followers.unmounted(); }));
    second.resume();
    ASSERT_EQ(second.receive(), "written");
    std::vector<std::uint32_t> const attached{1, 2, 2};
    EXPECT_TRUE(eventually([&] { return followers.hold(2) && followers.statuses() == attached; }))
        << testing::PrintToString(followers.statuses());
    EXPECT_THAT(log.lines(), testing::IsEmpty());
  }
}

} // namespace
