// SPDX-License-Identifier: Apache-2.0
#include <Orvo/EventLoopTesting.h>
#include <Orvo/Util.h>
#include <support/Process.h>
#include <support/Seed.h>
#include <support/ShadowRig.h>
#include <support/TestReader.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <array>
#include <map>
#include <random>
#include <set>

#include <unistd.h>

namespace {

using namespace Testing;
namespace EventLoop = Orvo::Platform::EventLoop;

/// Swells and drains a table at random, so that it grows, shrinks, moves records and compacts.
class Churn {
public:
  Churn(ShadowedTable& table, std::uint32_t seed) : table_(table), random_(seed) {}

  bool oneIn(std::uint32_t odds) { return random_() % odds == 0; }

  /// How often the key has been removed.
  std::uint32_t removals(std::uint32_t id) const { return removals_.at(id); }

  void burst() {
    for (std::uint32_t steps = random_() % (oneIn(8) ? 3000 : 40); steps > 0; --steps)
      step();
  }

  /// Changes one key twice in a row, so that a shadow that reads the queue only afterwards finds
  /// the first change superseded and passes it over. Left to the bursts, that depends on timing.
  /// The writer must be quiesced first. A shadow's report that it reads only afterwards can let it
  /// compact the queue, which leaves out the first change before any shadow gets to it.
  void supersede() {
    if (ids_.empty())
      ids_.push_back(0);
    table_.put(ids_.back(), ++generation_);
    table_.put(ids_.back(), ++generation_);
  }

private:
  void step() {
    if (ids_.size() == target_)
      target_ = random_() % (ids_.size() > 100 ? 50 : 4000);
    // A quarter of the steps go against the tide, so that slots are reused all the time.
    bool const adding = (ids_.size() < target_) != oneIn(4);
    if (adding || ids_.empty()) {
      std::uint32_t const id = random_() % removals_.size();
      std::uint32_t const before = table_->members();
      table_.put(id, ++generation_);
      if (table_->members() > before)
        ids_.push_back(id);
      return;
    }
    std::swap(ids_[random_() % ids_.size()], ids_.back());
    if (oneIn(4)) {
      table_.put(ids_.back(), ++generation_);
    } else {
      table_.erase(ids_.back());
      ++removals_.at(ids_.back());
      ids_.pop_back();
    }
  }

  ShadowedTable& table_;
  std::mt19937 random_;
  std::vector<std::uint32_t> ids_;
  std::array<std::uint32_t, 8000> removals_{};
  std::size_t target_ = 0;
  std::uint32_t generation_ = 0;
};

/// Fails the test if a shadow reports the removal of a key that has only been moved.
class RemovalAudit {
public:
  explicit RemovalAudit(Churn const& churn) : churn_(churn) {}

  void hear(std::string const& event, bool detaching) {
    if (event[0] != '+' && event[0] != '-')
      return;
    std::uint32_t const id = std::stoul(event.substr(1));
    if (event[0] == '+') {
      removalsBefore_.try_emplace(id, churn_.removals(id));
      return;
    }
    EXPECT_TRUE(detaching || churn_.removals(id) > removalsBefore_[id]) << id << " has never left";
    removalsBefore_.erase(id);
  }

private:
  Churn const& churn_;
  /// For each key in the shadow, how often it had been removed when the shadow learnt of it.
  std::map<std::uint32_t, std::uint32_t> removalsBefore_;
};

/// Both kinds of shadow, synchronous and not; the asynchronous ones yield often.
class ShadowChurn : public testing::Test {
protected:
  ShadowChurn() {
    followers[2]->yieldTimeIs(2e-5);
    followers[3]->yieldTimeIs(2e-5);
  }

  /// Attaches or reconnects, as a mounter would.
  void mount() {
    for (Follower& follower : followers) {
      ASSERT_TRUE(follower->initialize()) << follower.corruption;
      follower.take();
    }
  }

  void expectInStep(std::function<std::vector<TestRecord>()> const& records) {
    for (Follower& follower : followers)
      follower->notifying(true);
    ASSERT_TRUE(eventually([&] {
      mount();
      return std::ranges::all_of(
          followers, [](Follower& one) { return one->mountStatus() == 2 && one->quiesced(); });
    }));
    for (Follower& follower : followers) {
      ASSERT_EQ(follower.corruption, "");
      ASSERT_TRUE(follower.mirrors(records()));
    }
  }

  void TearDown() override {
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    for (Follower& follower : followers) {
      Glarn::ReaderCounters const counters = follower->readerCounters();
      EXPECT_GT(counters.indexMoves, 0);
      EXPECT_GT(counters.notificationsSkipped, 0);
      EXPECT_GT(counters.resyncs, 0);
    }
  }

  std::uint32_t const seed = Testing::seed();
  TableDir dir;
  LogCapture log;
  std::array<Follower, 4> followers{
      Follower({.notifyFlush = true}), Follower({.keyshadow = true, .notifyFlush = true}),
      Follower({.asynchronous = true, .notifyFlush = true}),
      Follower({.keyshadow = true, .asynchronous = true, .notifyFlush = true})};
};

// In one process the seed decides who runs when, and the writer can even act inside a callback.
TEST_F(ShadowChurn, ShadowsThatPauseRemountAndLoseTheirWriterEndEqualToTheTable) {
  ShadowedTable table;
  Churn churn(table, seed);
  int interjections = 0;
  for (Follower& follower : followers) {
    follower.onEvent = [&, audit = RemovalAudit(churn)](std::string const& event) mutable {
      audit.hear(event, follower->mountStatus() == 0);
      if (event[0] == '+' && interjections > 0 && churn.oneIn(50)) {
        --interjections;
        churn.burst();
      }
    };
  }
  mount();
  for (std::uint32_t round = 1; round <= 1000; ++round) {
    interjections = 1;
    churn.burst();
    Follower& follower = followers.at(round % followers.size());
    follower->notifying(!churn.oneIn(5));
    if (churn.oneIn(40))
      follower->detach();
    if (churn.oneIn(50) || round == 250) {
      table.stop();
      table.start();
    }
    mount();
    while (!churn.oneIn(3))
      EventLoop::poll();
    interjections = 0;
    if (round % 50 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectInStep([&] { return recordsOf(*table); })) << "round " << round;
    }
  }
  ASSERT_TRUE(eventually([&] { return table->quiesced(); }));
  // Nothing is polled in between, so every shadow is still behind both changes.
  churn.supersede();
  ASSERT_NO_FATAL_FAILURE(expectInStep([&] { return recordsOf(*table); }));
}

TEST_F(ShadowChurn, ShadowsEndEqualToATableThatAnotherProcessChangesUnderThem) {
  Process writer([&](Channel const& parent) {
    ShadowedTable table;
    Churn churn(table, seed);
    parent.send("started");
    while (parent.receive() != "exit") {
      for (int burst = 0; burst < 400; ++burst) {
        churn.burst();
        EventLoop::poll();
      }
      parent.send("resting");
      std::string order = parent.receive();
      if (order == "settle") {
        ASSERT_TRUE(eventually([&] { return table->quiesced(); }));
        parent.send("settled");
        order = parent.receive();
      }
      if (order == "supersede") {
        churn.supersede();
        parent.send("resting");
        order = parent.receive();
      }
      if (order == "restart") {
        table.stop();
        table.start();
      }
    }
    EXPECT_TRUE(table->validate());
    EXPECT_GT(table->writerCounters().compactions, 0);
  });
  ASSERT_EQ(writer.receive(), "started");
  Orvo::Platform::DebugHandler handler("reader");
  TestReader reader(handler, shadowedName);
  ASSERT_TRUE(reader.initialize());

  for (std::uint32_t round = 0; round < 10; ++round) {
    followers.at(round % followers.size())->notifying(round % 3 != 2);
    writer.send("churn");
    ASSERT_TRUE(eventually([&] {
      mount();
      return writer.ready();
    }));
    ASSERT_EQ(writer.receive(), "resting");
    ASSERT_NO_FATAL_FAILURE(expectInStep([&] { return recordsOf(reader); })) << "round " << round;
    if (round == 0) {
      // The shadows' walks may still owe the writer their reports, which receiving lets them send.
      writer.send("settle");
      ASSERT_EQ(writer.receive(), "settled");
      // Receiving would run the event loop; the shadows, in step, must stay behind both changes.
      writer.send("supersede");
      double const deadline = Orvo::time() + patience;
      while (!writer.ready())
        ASSERT_LT(Orvo::time(), deadline) << "the writer never rested";
      ASSERT_NO_FATAL_FAILURE(expectInStep([&] { return recordsOf(reader); }));
      ASSERT_EQ(writer.receive(), "resting");
    }
    writer.send(round % 4 == 2 ? "restart" : "stay");
  }
  writer.send("exit");
  EXPECT_EQ(writer.wait(), 0);
}

/// How an owner's callback refuses a change: by throwing before it takes note of anything.
struct Refusal {
  char const* name;
  /// One callback in so many throws.
  std::uint32_t odds;
  /// Whether a change that has been refused once is then always taken.
  bool oncePerChange;

  friend void PrintTo(Refusal const& refusal, std::ostream* out) { *out << refusal.name; }
};

class ShadowsWhoseCallbacksThrow : public testing::TestWithParam<Refusal> {};

// The writer churns in another process with pauses, and restarts now and then, so that the shadows
// walk its queue, lose it and compare every slot while their callbacks throw.
TEST_P(ShadowsWhoseCallbacksThrow, StillEndEqualToTheTable) {
  std::uint32_t const seed = Testing::seed();
  TableDir const dir;
  LogCapture const log;
  Process writer([&](Channel const& parent) {
    ShadowedTable table;
    Churn churn(table, seed);
    parent.send("started");
    while (parent.receive() != "exit") {
      for (int burst = 0; burst < 300; ++burst) {
        churn.burst();
        EventLoop::poll();
        // Paces the writer, so that the shadows keep up with its queue most of the time.
        usleep(1000);
        if (burst % 100 == 99 && churn.oneIn(2)) {
          table.stop();
          table.start();
        }
      }
      parent.send("resting");
    }
  });
  ASSERT_EQ(writer.receive(), "started");
  Orvo::Platform::DebugHandler handler("reader");
  TestReader reader(handler, shadowedName);
  ASSERT_TRUE(reader.initialize());

  std::array<Follower, 4> followers{
      Follower({.notifyFlush = true}), Follower({.keyshadow = true, .notifyFlush = true}),
      Follower({.asynchronous = true, .notifyFlush = true}),
      Follower({.keyshadow = true, .asynchronous = true, .notifyFlush = true})};
  std::mt19937 random(seed);
  std::set<std::string> refused;
  for (Follower& follower : followers) {
    follower.beforeEvent = [&](std::string const& event) {
      if (GetParam().oncePerChange && refused.erase(event) == 1)
        return;
      if (random() % GetParam().odds != 0)
        return;
      refused.insert(event);
      throw std::runtime_error("careless owner");
    };
  }
  // The table is still empty, so that even a copy made in one go has nothing to refuse.
  for (Follower& follower : followers)
    ASSERT_TRUE(follower->initialize());
  // Retries wait for their timers, which the loop is told have run out.
  auto const mount = [&] {
    EventLoop::advanceTimers(1);
    for (Follower& follower : followers) {
      try {
        follower->initialize();
      } catch (std::runtime_error const&) {
      }
    }
  };
  for (std::uint32_t round = 0; round < 4; ++round) {
    writer.send("churn");
    ASSERT_TRUE(eventually([&] {
      mount();
      return writer.ready();
    }));
    ASSERT_EQ(writer.receive(), "resting");
    ASSERT_TRUE(eventually([&] {
      mount();
      return std::ranges::all_of(
          followers, [](Follower& one) { return one->mountStatus() == 2 && one->quiesced(); });
    })) << "round "
        << round;
    for (Follower& follower : followers) {
      ASSERT_EQ(follower.corruption, "");
      ASSERT_TRUE(follower.mirrors(recordsOf(reader)))
          << "round " << round << ", follower " << &follower - followers.data();
    }
  }
  writer.send("exit");
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_TRUE(log.contains("careless owner"));
}

INSTANTIATE_TEST_SUITE_P(, ShadowsWhoseCallbacksThrow,
                         testing::Values(Refusal{"OnceInTwentyChanges", 20, true},
                                         Refusal{"AtRandom", 8, false}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
