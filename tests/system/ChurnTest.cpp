// SPDX-License-Identifier: Apache-2.0
#include "Churn.h"

#include <support/Seed.h>
#include <support/TableDir.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <optional>

namespace {

using namespace Testing;
using Glarn::GlarnType;

constexpr GlarnType modes[] = {GlarnType::reader, GlarnType::shadow, GlarnType::keyshadow};

// Steers the writer and the followers by messages, and measures their progress by the counters on
// the shared board. Every wait also watches that all the processes still run, so a fault in one of
// them ends the wait early.
class Churning : public testing::Test {
protected:
  void startWriter() {
    writer.emplace([this](auto const& parent) { Churn::write(*board, seed, parent); });
    // The next writer gets another seed, so a restarted one does not repeat the random sequence of
    // the one before it.
    ++seed;
    // Waits for "open", which the writer sends once its map is initialized.
    writer->receive();
  }

  void startFollowers() {
    for (GlarnType const mode : modes) {
      followers.emplace_back([&](auto const& parent) { Churn::follow(*board, mode, parent); })
          .receive();
    }
  }

  /// Returns the digest of the table as the writer leaves it.
  std::string restWriter() {
    // The writer does not look at the text; any message ends its churning. It then keeps its map
    // until `endWriter()` sends the second one.
    writer->send("rest");
    return writer->receive();
  }

  void endWriter() {
    writer->send("end");
    EXPECT_EQ(writer->wait(), 0);
  }

  /// False as soon as any process has ended, as one does that has found a fault.
  bool advances(std::atomic<std::uint32_t> const& count, std::uint32_t steps) {
    auto const allRun = [&] {
      return writer->running() && std::ranges::all_of(followers, &Process::running);
    };
    // The goal is fixed when the wait starts: at a count of 7, three steps mean 10. `allRun()` is
    // asked once more at the end, so reaching the goal does not hide a process that has ended
    // meanwhile.
    return eventually([&, goal = count + steps] { return count >= goal || !allRun(); }) && allRun();
  }

  bool writerDoes(std::uint32_t cycles) { return advances(board->cycles, cycles); }

  bool eachFollowerChecks(std::uint32_t times) {
    // Waits for one mode after the other, and each goal starts from that mode's count when its
    // turn comes.
    return std::ranges::all_of(modes, [&](GlarnType mode) {
      return advances(board->checks[static_cast<int>(mode)], times);
    });
  }

  bool churn(std::uint32_t cycles) { return writerDoes(cycles) && eachFollowerChecks(cycles); }

  // The writer rests first, so the table no longer changes, and ends last, so it can still serve
  // shadows that have to catch up to the digest.
  void expectAllToEndEqual() {
    std::string const digest = restWriter();
    for (Process& follower : followers) {
      follower.send(digest);
      EXPECT_EQ(follower.wait(), 0);
    }
    endWriter();
  }

  TableDir dir;
  std::uint32_t seed = Testing::seed();
  std::shared_ptr<Churn::Board> board = Churn::Board::make();
  // The processes are declared after the directory and the board, and so are destroyed before
  // them.
  std::optional<Process> writer;
  std::list<Process> followers;
};

TEST_F(Churning, FollowersJoinABusyWriter) {
  startWriter();
  ASSERT_TRUE(writerDoes(2));
  startFollowers();
  ASSERT_TRUE(churn(40));
  // Twenty more shrinks from here on, whatever the count has reached by now.
  ASSERT_TRUE(advances(board->shrinks, 20));
  ASSERT_TRUE(advances(board->compactions, 20));
  expectAllToEndEqual();
}

TEST_F(Churning, FollowersStartFirst) {
  startFollowers();
  startWriter();
  ASSERT_TRUE(churn(30));
  expectAllToEndEqual();
}

TEST_F(Churning, FollowersAreStoppedAndResumed) {
  startWriter();
  startFollowers();
  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(churn(1));
    // Shadows are not all stopped each time, because one that is keeps the table from shrinking.
    auto const stopped = std::next(followers.begin(), round % std::ssize(followers));
    stopped->stop();
    // The stopped follower must still count as running, since `writerDoes` asks that of every
    // follower.
    ASSERT_TRUE(writerDoes(3));
    stopped->resume();
  }
  expectAllToEndEqual();
}

TEST_F(Churning, FollowersGoOnWhereverTheWriterIsStopped) {
  startWriter();
  startFollowers();
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(eachFollowerChecks(1));
    writer->stop();
    // The first check counted may have begun before the writer was stopped; the second begins
    // after it, on a table left in whatever state the stop caught.
    ASSERT_TRUE(eachFollowerChecks(2));
    writer->resume();
  }
  expectAllToEndEqual();
}

TEST_F(Churning, TheWriterIsRestarted) {
  startFollowers();
  startWriter();
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(churn(2));
    // The digest is not needed, but asking for it brings the writer to the point where
    // `endWriter()` can end it in order.
    restWriter();
    endWriter();
    // The board lives on, so the new writer continues the old window of staying keys, and the
    // followers go on expecting those keys across the restart.
    startWriter();
  }
  expectAllToEndEqual();
}

TEST_F(Churning, TheWriterIsKilled) {
  // Set before any process starts. Followers then no longer demand that a key be present, but
  // still that each record found is intact and has the key asked for.
  board->keysStay = false;
  startFollowers();
  startWriter();
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(churn(2));
    writer->kill();
    startWriter();
  }
  expectAllToEndEqual();
}

} // namespace
