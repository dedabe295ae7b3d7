// SPDX-License-Identifier: Apache-2.0
#include "Churn.h"

#include <Orvo/EventLoop.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include <sys/mman.h>

namespace Testing::Churn {
namespace {

using Glarn::GlarnType;
namespace EventLoop = Orvo::Platform::EventLoop;

constexpr char const* tableName = "churn";
// Staying ids count up from 0 and passing ids fill 1073741824 to 1073744823, so `id <
// firstPassingId` is enough to tell the two kinds apart.
constexpr std::uint32_t firstPassingId = 1 << 30;
constexpr std::uint32_t mostPassing = 3000;
constexpr std::uint32_t stayingPerCycle = 20;

// The sum does not depend on the order of the walk and wraps modulo 2^64, so two processes that
// hold the same records get the same text even if they walk them differently. The walked count and
// `members()` both go in, so a disagreement between them shows as well.
std::string digest(TestMap const& map) {
  std::uint64_t sum = 0;
  Generations const records = generations(map);
  for (auto const& [id, generation] : records)
    sum += std::uint64_t{TestKey(id).hash()} * generation;
  return fmt::format("{} of {} records, sum {}", records.size(), map.members(), sum);
}

/// Makes any report of a corruption fail the process, and any other failure unless the table may be
/// lost.
void watchLog(Board const& board) {
  Orvo::Platform::prefixLevelMaskIs("Glarn", 0b11);
  // The sink keeps referring to the board, so the board must outlive all logging in this process.
  // A failure added here is seen by `Follower::run`, which gives up at its next round.
  Orvo::Platform::logSinkIs([&](Orvo::Platform::LogRecord const& line) {
    auto const says = [&](char const* text) { return line.text.find(text) != line.text.npos; };
    if (says("corruptionDetected()") || (board.keysStay && (line.level == 0 || says("be lost"))))
      ADD_FAILURE() << line.text;
  });
}

// Each cycle fills the table with passing keys, renews the staying keys at the peak, then removes
// the passing keys again. Every single write or removal is followed by `step()`, so staying keys
// are rewritten all the while.
class Writer {
public:
  Writer(Board& board, std::uint32_t seed, Channel const& parent)
      : board_(board), parent_(parent), random_(seed) {
    map_.init(GlarnType::writer, false, mostPassing);
  }

  void run() {
    parent_.send("open");
    while (cycle()) {
      auto const counters = map_.writerCounters();
      // The counters are stored before `cycles` is raised, and only after a whole cycle. They are
      // assigned, not added, while `cycles` goes on counting across successive writers that share
      // the board.
      board_.shrinks = counters.slotShrinks;
      board_.compactions = counters.compactions;
      ++board_.cycles;
    }
    // Takes the message that made `step()` return false, which was left unread there. After the
    // digest is sent, the second `receive()` keeps the map alive while the followers compare their
    // own.
    parent_.receive();
    EXPECT_TRUE(map_.validate());
    parent_.send(digest(map_));
    parent_.receive();
  }

private:
  /// False if it was told to stop, which may be anywhere in the cycle.
  bool cycle() {
    std::vector<std::uint32_t> passing(mostPassing);
    std::iota(passing.begin(), passing.end(), firstPassingId);
    std::ranges::shuffle(passing, random_);
    // The random start varies the peak: a start of 0 writes all 3000 ids, a start of 2999 writes
    // one.
    for (std::size_t i = random_() % mostPassing; i < mostPassing; ++i) {
      put(passing[i]);
      if (!step())
        return false;
    }
    renewStayingKeys();
    std::ranges::shuffle(passing, random_);
    // Goes through all 3000 ids, so it also asks to remove those that the random start skipped.
    // When `step()` returns false the rest stay in the table, and the digest covers them.
    return std::ranges::all_of(passing, [&](std::uint32_t id) {
      map_.safeRemove(id);
      return step();
    });
  }

  // Keeps a sliding window of at most 60 staying keys. After three cycles the window is 0 to 60;
  // the fourth raises the upper bound to 80 and removes 0 to 19, which leaves 20 to 80.
  void renewStayingKeys() {
    for (std::uint32_t i = 0; i < stayingPerCycle; ++i) {
      put(board_.staysTo);
      ++board_.staysTo;
    }
    // The postfix increment raises the bound before `safeRemove` runs, because the argument is
    // evaluated first. A follower that misses the key afterwards can then see that it no longer
    // has to be there.
    while (board_.staysTo - board_.staysFrom > 3 * stayingPerCycle)
      map_.safeRemove(board_.staysFrom++);
  }

  /// Rewrites a key that stays, and now and then hears the followers and the parent.
  bool step() {
    // Before the first renewal there are no staying keys, and the check keeps the remainder from
    // dividing by zero.
    if (std::uint32_t const staying = board_.staysTo - board_.staysFrom; staying != 0)
      put(board_.staysFrom + random_() % staying);
    if (random_() % 32 != 0)
      return true;
    EventLoop::poll();
    return !parent_.ready();
  }

  // Sends about a quarter of the writes through `directWrite` and `directCommit`, so that both
  // ways of writing are mixed on the same keys. Each direct write is committed before anything
  // else touches the map.
  void put(std::uint32_t id) {
    TestRecord const record(id, random_());
    if (random_() % 4 != 0) {
      map_.safeWrite(record);
      return;
    }
    *map_.directWrite(id) = record;
    map_.directCommit();
  }

  Board& board_;
  Channel const& parent_;
  std::mt19937 random_;
  TestMap map_{tableName};
};

// Checks lookups, walks and announced changes against the bounds on the board while the writer
// churns, and at the end against the writer's digest.
class Follower {
public:
  Follower(Board& board, GlarnType mode) : board_(board), mode_(mode) {
    map_.yieldTimeIs(0.001);
    map_.init(mode, false, 0);
  }

  void run(Channel const& parent) {
    parent.send("open");
    while (!parent.ready()) {
      // Returns at the first failure, whether from a check or from the log sink, so that the
      // process ends early and the waiting test notices.
      ASSERT_FALSE(testing::Test::HasFailure());
      EventLoop::poll();
      check();
      if (map_.mountStatus() != 0)
        ++board_.checks[static_cast<int>(mode_)];
    }
    std::string const wanted = parent.receive();
    EXPECT_TRUE(eventually([&] {
      return (!shadowing() || map_.quiesced()) && digest(map_) == wanted;
    })) << digest(map_)
        << ", wanted " << wanted;
    // The keys gathered from announcements alone must equal those found by a walk, so a change
    // that reached the map without being announced is caught here.
    if (shadowing()) {
      EXPECT_EQ(replayed_, ids(generations(map_)));
    }
  }

private:
  static std::set<std::uint32_t> ids(Generations const& records) {
    std::set<std::uint32_t> keys;
    for (auto const& record : records)
      keys.insert(record.first);
    return keys;
  }

  bool shadowing() const { return mode_ != GlarnType::reader; }
  // Reads `staysFrom` afresh instead of using the value from the start of the check. If a check
  // began at 20 and the bound has since risen to 40, key 25 may rightly be gone.
  bool stays(std::uint32_t id) const {
    return board_.keysStay && id >= board_.staysFrom && id < firstPassingId;
  }

  // A shadow lags, so it answers only for the keys that it has announced.
  void check() {
    // Both bounds are read before the walk, so every id in between was already added when the walk
    // began. With no table mounted the range is empty and nothing is looked up.
    std::uint32_t const from = board_.staysFrom;
    std::uint32_t const to = map_.mountStatus() != 0 ? board_.staysTo.load() : from;
    Generations const walked = generations(map_);
    for (std::uint32_t id = from; id < to; ++id) {
      bool found = false;
      TestRecord const record = map_.safeLookup(id, found);
      EXPECT_TRUE(!found || (record.intact() && record.key().id == id)) << record;
      // `stays(id)` must come after the lookup and the walk. Since the writer raises the bound
      // before it removes, a key still within the bound now was there during both.
      if ((!shadowing() || replayed_.contains(id)) && stays(id)) {
        EXPECT_TRUE(found) << "a lookup missed " << id;
        EXPECT_TRUE(walked.contains(id)) << "a walk missed " << id;
      }
    }
  }

  // A rewritten key may be announced as present again, which the set absorbs. A removal must match
  // an earlier announcement and must not concern a key that still has to be there.
  void replay(std::uint32_t id, bool present) {
    if (present) {
      replayed_.insert(id);
      return;
    }
    EXPECT_EQ(replayed_.erase(id), 1) << "removed, but never announced: " << id;
    EXPECT_FALSE(stays(id)) << "removed, but it stays: " << id;
  }

  Board& board_;
  GlarnType mode_;
  std::set<std::uint32_t> replayed_;
  // Declared last, so it is constructed after `replayed_` and destroyed before it: the callback
  // uses that set through `this`.
  TestMap map_{tableName, onEveryChange([this](auto id, bool present) { replay(id, present); })};
};

} // namespace

std::shared_ptr<Board> Board::make() {
  // A shared anonymous mapping stays common to parent and children across a fork, which ordinary
  // heap memory would not. The deleter only unmaps, and so ends the view of the process that runs
  // it, not that of the others.
  void* const memory =
      ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return {new (memory) Board, [](Board* board) { ::munmap(board, sizeof(Board)); }};
}

void write(Board& board, std::uint32_t seed, Channel const& parent) {
  watchLog(board);
  Writer(board, seed, parent).run();
}

void follow(Board& board, GlarnType mode, Channel const& parent) {
  SCOPED_TRACE(mode);
  // The sink is set before the follower is built, so that what the map logs while it mounts is
  // judged too.
  watchLog(board);
  Follower(board, mode).run(parent);
}

} // namespace Testing::Churn
