// SPDX-License-Identifier: Apache-2.0
// The soak: a writer, readers and shadows of one table, each in a process of its own, under load
// and under signals. docs/guarantees.md says what they are held to.
//
// The seed fixes each choice that a process makes, but not how the processes interleave.

#include "Roles.h"
#include <Glarn/ConquerTable.h>
#include <Orvo/Util.h>
#include <support/Seed.h>
#include <support/TableDir.h>
#include <support/Wait.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <thread>

#include <sys/mman.h>

namespace Soak {
namespace {

using Glarn::GlarnType;
using Testing::Channel;
using Testing::Process;

/// Long enough for shrunk tails to be given back while readers go on.
constexpr double crowdSeconds = 30;

constexpr std::array modes{GlarnType::reader, GlarnType::shadow, GlarnType::keyshadow,
                           GlarnType::reader, GlarnType::shadow};

Board& sharedBoard() {
  return *new (::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0)) Board;
}

class Supervisor {
public:
  explicit Supervisor(std::uint32_t seed) : random_(seed) {}

  void run(double seconds) {
    double const start = Orvo::time();
    checkRemounts();
    for (std::size_t i = 0; i < followers_.size(); ++i)
      startFollower(i);
    startWriter(Site::none);
    settle();

    // They differ in length, so the turn goes to the one that is furthest behind its share.
    std::array activities{Activity{&Supervisor::load, 1}, Activity{&Supervisor::harassFollowers, 1},
                          Activity{&Supervisor::harassWriter, 4}, Activity{&Supervisor::crowd, 1}};
    for (;;) {
      Activity& next = *std::ranges::min_element(activities, {}, &Activity::used);
      double const begin = Orvo::time();
      if (next.used > 0 && begin - start >= seconds)
        break;
      (this->*next.run)();
      next.used += (Orvo::time() - begin) / next.share;
    }
    report(Orvo::time() - start);
  }

private:
  struct Activity {
    void (Supervisor::*run)();
    double share;
    double used = 0;
  };

  static void checkRemounts() { fmt::print("{}\n", Process(remount).receive()); }

  /// On a file system of its own, so that the main table has room throughout.
  void crowd() {
    Process crowded(
        [seed = random_()](Channel const& parent) { crowdedShrinks(crowdSeconds, seed, parent); });
    fmt::print("{}\n", crowded.receive());
    if (int const status = crowded.wait(); status != 0)
      Orvo::raise<Orvo::Exception>("the crowded table's round ended with status {}", status);
  }

  void startFollower(std::size_t index) {
    Glarn::MapDescriptor const options{.mode = modes[index],
                                       .localMem = false,
                                       .asynchronous =
                                           modes[index] == GlarnType::shadow && random_() % 2 == 0};
    followers_[index].emplace([&, seed = random_()](Channel const& parent) {
      follow(board_, index, options, seed, parent);
    });
  }

  /// False if the writer has run into the ambush before it could open the table.
  bool startWriter(Site ambush) {
    board_.ambush = ambush;
    writer_.emplace([&, seed = random_()](Channel const& parent) { write(board_, seed, parent); });
    await("the writer to start", [&] { return writer_->ready(); });
    if (board_.ambush.exchange(Site::none) != ambush)
      return false;
    writer_->receive();
    return true;
  }

  void load() {
    board_.fullCycleWanted = true;
    await("a full cycle", [&] { return !board_.fullCycleWanted; });
    awaitMore("small cycles", board_.cycles, 50);
    settle();
  }

  void harassFollowers() {
    // A process that is stopped is one that is slow between two instructions, whichever they are.
    for (int i = 0; i < 100; ++i) {
      Process& stopped = random_() % 4 == 0 ? *writer_ : *followers_[anyFollower()];
      stopped.stop();
      linger(1000);
      stopped.resume();
      linger(1000);
      ++stops_;
    }

    // Enough changes to break the queue's bound, if it kept them all.
    std::size_t const stopped = anyFollower();
    followers_[stopped]->stop();
    awaitMore("the writer to go on without a follower", board_.changes, 2 * queueBound());
    checkQueue();
    ++stops_;
    if (random_() % 2 == 0)
      followers_[stopped]->resume();
    else
      restartFollower(stopped);

    for (int i = 0; i < 5; ++i) {
      linger(20'000);
      restartFollower(anyFollower());
    }
    settle();
  }

  void harassWriter() {
    for (SiteInfo const& site : sites) {
      if (site.site == Site::recovery)
        continue;
      linger(30'000);
      board_.ambush = site.site;
      await(site.name, [&] { return board_.ambush == Site::none; });
      bury(site.name);
      replaceWriter();
    }

    // One follower sleeps through these restarts.
    Process& sleeper = *followers_[anyFollower()];
    sleeper.stop();
    ++stops_;
    for (int i = 0; i < 7; ++i) {
      linger(30'000);
      writer_->kill();
      bury("from outside");
      reviveWriter();
    }
    sleeper.resume();
    settle();
  }

  void replaceWriter() {
    if (random_() % 2 == 0) {
      for (std::size_t i = 0; i < followers_.size(); ++i)
        awaitMore("a walk of a dead writer's table", board_.walks[i], 2);
    }
    reviveWriter();
    if (random_() % 3 == 0)
      settle();
  }

  /// Some successors die before they have taken the table over.
  void reviveWriter() {
    while (!startWriter(random_() % 4 == 0 ? Site::recovery : Site::none))
      bury("recovery");
  }

  void bury(std::string const& where) {
    if (int const status = writer_->wait(); status != 128 + SIGKILL)
      Orvo::raise<Orvo::Exception>("the writer ended with status {}", status);
    writer_.reset();
    ++writerKills_[where];
  }

  void restartFollower(std::size_t index) {
    checkAlive();
    startFollower(index);
    ++followerKills_;
  }

  /// Has the writer rest until every follower has just what it has.
  void settle() {
    writer_->send("rest");
    writer_->receive();
    for (auto& follower : followers_)
      follower->send("settle");
    for (auto& follower : followers_)
      follower->receive();
    checkQueue();
    writer_->send(std::to_string(modes.size() - std::ranges::count(modes, GlarnType::reader)));
    writer_->receive();
    ++settlings_;
  }

  /// No file of a table ever gets shorter, so its length tells the most that it has held.
  std::uintmax_t lengthOf(char const* file) const {
    return std::filesystem::file_size(directory_.path() / tableName / file);
  }

  /// The queue has one live entry for each slot, and two for each of the quarter that a shrink may
  /// move. A compaction leaves room for as many again.
  std::uintmax_t queueBound() const {
    return 3 * lengthOf("slots") / Glarn::slotSizeFor(sizeof(Testing::TestRecord));
  }

  void checkQueue() const {
    std::uintmax_t const length = std::max(lengthOf("conquer.1"), lengthOf("conquer.2"));
    if (length > Glarn::Conquer::fileSizeFor(queueBound()) + Mem::pageSize_)
      Orvo::raise<Orvo::Exception>("a queue of {} bytes for {} of slots", length,
                                   lengthOf("slots"));
  }

  void checkAlive() {
    if (!std::ranges::all_of(followers_, &Process::running))
      throw Orvo::Exception("a follower has died");
  }

  void await(char const* what, std::function<bool()> const& condition) {
    auto const writerDied = [&] { return writer_ && !writer_->running(); };
    std::ignore = Testing::eventually([&] {
      checkAlive();
      return condition() || writerDied();
    });
    if (!condition())
      Orvo::raise<Orvo::Exception>("waited in vain for {}", what);
  }

  void awaitMore(char const* what, Board::Count const& count, std::uint64_t more) {
    await(what, [&, goal = count + more] { return count >= goal; });
  }

  /// Lets a random time pass, so that the next signal falls anywhere.
  void linger(std::uint32_t mostMicroseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(random_() % mostMicroseconds));
  }

  std::size_t anyFollower() { return random_() % followers_.size(); }

  void report(double seconds) const {
    std::uint64_t walks = 0;
    for (auto const& count : board_.walks)
      walks += count;
    std::uint64_t kills = 0;
    std::string bySite;
    for (auto const& [where, count] : writerKills_) {
      kills += count;
      bySite += fmt::format("  {:>6} {}\n", count, where);
    }
    fmt::print("{} changes in {} cycles, {} of them up to {} records\n", board_.changes.load(),
               board_.cycles.load(), board_.fullCycles.load(), mostRecords);
    fmt::print("{} lookups, {} walks and {} callbacks checked; all ended equal {} times\n",
               board_.lookups.load(), walks, board_.callbacks.load(), settlings_);
    fmt::print("{} stops; {} follower kills\n", stops_, followerKills_);
    fmt::print("{} writer kills; the table was kept {} times and made anew {} times\n{}", kills,
               board_.tablesKept.load(), board_.tablesLost.load(), bySite);
    fmt::print("no violation in {:.0f} seconds\n", seconds);
  }

  std::mt19937 random_;
  Testing::TableDir directory_;
  Board& board_ = sharedBoard();
  std::optional<Process> writer_;
  std::array<std::optional<Process>, modes.size()> followers_;
  std::map<std::string, std::uint64_t> writerKills_;
  std::uint64_t followerKills_ = 0;
  std::uint64_t stops_ = 0;
  std::uint64_t settlings_ = 0;
};

} // namespace
} // namespace Soak

int main(int argc, char** argv) try {
  if (argc != 2)
    throw Orvo::Exception("usage: soak SECONDS");
  Soak::Supervisor(Testing::seed()).run(std::stod(argv[1]));
} catch (...) {
  fmt::print(stderr, "soak failed: {}\n", Orvo::currentExceptionText());
  return 1;
}
