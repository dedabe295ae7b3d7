// SPDX-License-Identifier: Apache-2.0
#include "Link.h"
#include <support/Seed.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <list>

namespace {

using namespace Testing;
using namespace Routing::Mld;
using Zet::NboAttrLog::Deferral;
using Zet::NboAttrLog::Options;
using Zet::NboAttrLog::Out;

/// One original and two copies, on links that carry bytes in fits and starts.
class Convergence : public testing::TestWithParam<Deferral> {
protected:
  static constexpr int rounds = 200;

  // Gives a number from 0 to sides - 1, so roll(4) == 0 holds about once in four. The argument
  // must not be 0.
  unsigned roll(unsigned sides) { return random() % sides; }

  Options anyOptions() {
    return {.bufferSize = Out::minCapacity + roll(20000),
            .deferral = GetParam(),
            .coalesce = roll(4) == 0};
  }

  // The copy keeps its contents across the reconnection, so the new link has to reconcile two
  // trees that may differ.
  void connect(int copy) {
    links[copy].reset();
    links[copy].emplace(*sources[copy], copies[copy], anyOptions(), anyOptions());
  }

  void SetUp() override {
    // Each tree gets changes of its own, so the first connection already joins trees with
    // different contents.
    for (int i = 0; i < 100; ++i) {
      for (ReplicatedTrees* const trees : {&original, &copies[0], &copies[1]})
        trees->changeAtRandom(random);
    }
    connect(0);
    connect(1);
    settle();
  }

  /// Runs the changes among steps of the links. Each direction stalls for long in some rounds.
  void round(std::function<void()> const& change) {
    // A pace is drawn per link and direction. At 0 the comparison with roll(4) never succeeds and
    // the direction stands still for the round, and at 3 it moves in about three steps out of
    // four.
    unsigned const pace[2][2] = {{roll(4), roll(4)}, {roll(4), roll(4)}};
    for (unsigned steps = roll(80); steps > 0; --steps) {
      change();
      int const copy = roll(2);
      if (roll(4) < pace[copy][0])
        links[copy]->down(1 + roll(roll(2) ? 100 : 40000));
      if (roll(4) < pace[copy][1])
        links[copy]->up(1 + roll(roll(2) ? 100 : 40000));
      ASSERT_FALSE(original.hasTornString() || copies[copy].hasTornString());
    }
  }

  void settle() {
    // A second pass is needed because settling one link can bring up changes that the other,
    // already settled, still has to pass on.
    for (int const copy : {0, 1, 0, 1})
      links[copy]->settle();
    ASSERT_EQ(copies[0].text(), original.text());
    ASSERT_EQ(copies[1].text(), original.text());
  }

  void remount(ReplicatedTrees const& trees, Link::Demuxer const& end) {
    // The interface may be absent in this tree, in which case the root is remounted instead.
    // Nothing happens if the entity has no adapter on this end.
    Zet::Ptr<Zet::Entity> entity = trees.config->configIntf(ethernet(roll(4)));
    if (auto const adapter = (entity ? entity : trees.config)->zetNboAttrLogSa(end.out()))
      adapter->doRemountSelf(end.out());
  }

  std::mt19937 random{seed()};
  ReplicatedTrees original;
  ReplicatedTrees copies[2];
  // Names the tree that each link shares from. A test can change an entry and connect again to
  // build a chain.
  ReplicatedTrees const* sources[2] = {&original, &original};
  // Declared last, so the links are destroyed before the trees that they join.
  std::optional<Link> links[2];
};

TEST_P(Convergence, CopiesFollowTheOriginalAndEchoNothing) {
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    round([&] {
      original.changeAtRandom(random);
      if (roll(60) == 0)
        connect(roll(2));
    });
    // Taken before settling, so that a value coming back from a copy would show as a difference.
    std::string const expected = original.text();
    settle();
    EXPECT_EQ(original.text(), expected);
    // The count belongs to the current link, since a reconnection starts a new log.
    EXPECT_EQ(links[0]->mounter->out()->records(), 1) << "only the greeting";
  }
}

TEST_P(Convergence, NoChangeOfTheOnlyWritingCopyIsLost) {
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    ReplicatedTrees expected;
    // This temporary link brings the expected tree level with the copy, and is gone by the end of
    // the statement.
    Link(copies[0], expected).settle();
    round([&] {
      // A copy of the generator gives the expected tree the same random choices as the writing
      // copy gets two lines below, where the real generator moves on.
      std::mt19937 same = random;
      expected.changeAtRandom(same);
      copies[0].changeAtRandom(random);
    });
    settle();
    EXPECT_EQ(original.text(), expected.text());
  }
}

TEST_P(Convergence, ChangesEverywhereEndEqual) {
  for (int i = 0; i < 2 * rounds && !HasFailure(); ++i) {
    round([&] {
      int const copy = roll(2);
      (roll(3) == 0 ? original : copies[copy]).changeAtRandom(random);
      // A reconnection and a remount at either end each come about once in 150 changes, while
      // bytes are still under way.
      switch (roll(150)) {
      case 0:
        return connect(copy);
      case 1:
        return remount(original, *links[copy]->sharer);
      case 2:
        return remount(copies[copy], *links[copy]->mounter);
      default:
        return;
      }
    });
    settle();
  }
}

TEST_P(Convergence, ACopyCanBeSharedOnward) {
  // The first copy is now the receiving end of one link and the sharing end of the other. The link
  // from SetUp still starts at the original, so it must be replaced.
  sources[1] = &copies[0];
  connect(1);
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    round([&] {
      (roll(3) == 0 ? original : copies[roll(2)]).changeAtRandom(random);
      if (roll(150) == 0)
        connect(roll(2));
    });
    settle();
  }
}

TEST_P(Convergence, ChangesMadeByReactorsEndEqual) {
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    // A change made by a reactor can set off further reactors. The budget, shared by them all,
    // bounds such a cascade to 30 changes per round.
    int budget = 30;
    // A list leaves its elements in place as it grows, so the reactors already registered do not
    // move.
    std::list<OnChange> meddlers;
    for (ReplicatedTrees* const trees : {&original, &copies[0]}) {
      auto const meddle = [&, trees] {
        while (roll(2) == 0 && budget-- > 0)
          trees->changeAtRandom(random);
      };
      meddlers.emplace_back(trees->config, meddle);
      for (auto const& [intfId, intf] : trees->config->configIntf())
        meddlers.emplace_back(intf, meddle);
    }
    if (roll(2) == 0)
      connect(0);
    round([&] { (roll(2) == 0 ? original : copies[roll(2)]).changeAtRandom(random); });
    // The reactors have to stop making changes, or settling might not come to an end with equal
    // trees.
    budget = 0;
    settle();
  }
}

/// An attribute, or the entries of a value collection, that either end may set. Within a round no
/// value is set twice, so that a value tells which change made it.
struct Slot {
  /// Sets the round's `count`th value, the value at the start being `first`.
  std::function<void(ReplicatedTrees const&, unsigned count, std::string const& first)> next;
  std::function<std::string(ReplicatedTrees const&)> get;
  /// How many values there are after the first.
  unsigned changes = -1;
};

std::vector<Slot> slotsOf(Bexa::IntfId intfId, L3::VrfName const& vrf) {
  // The entities are looked up on each use, so one slot works on either end and does not depend on
  // objects from an earlier round.
  auto const intf = [=](ReplicatedTrees const& trees) { return trees.config->configIntf(intfId); };
  auto const querier = [=](ReplicatedTrees const& trees) { return intf(trees)->querierConfig(); };
  auto const clear = [=](ReplicatedTrees const& trees) { return trees.clear->clearConfig(vrf); };
  auto const sources = [=](ReplicatedTrees const& trees) {
    return intf(trees)->staticConfig()->staticGroupConfig()->sourceByGroup(address(9));
  };
  // The copies of this lambda share one counter through the pointer, so no two numeric slots, ends
  // or rounds get the same number.
  auto const unique = [serial = std::make_shared<unsigned>()] { return ++*serial; };

  // An entry is absent, true or false, and goes from the value that it had at the start to the
  // other two in turn.
  auto const entryOf = [=](ReplicatedTrees const& t) {
    bool const* const found = sources(t)->sourceAddr().find(address(5));
    return found ? fmt::format("{}", *found) : std::string("absent");
  };
  auto const nextEntry = [=](ReplicatedTrees const& t, unsigned count, std::string const& first) {
    std::array<std::string, 3> const values{"absent", "true", "false"};
    std::size_t const start = std::ranges::find(values, first) - values.begin();
    // With "true" at the start, the index is 1: the first change gives values[2], "false", and the
    // second gives values[0], "absent". A third would return to "true".
    std::string const& value = values[(start + count) % 3];
    if (value == "absent")
      sources(t)->sourceAddrDel(address(5));
    else
      sources(t)->sourceAddrIs(address(5), value == "true");
  };

  // The switch allows one change and the entry two, because one more would bring back the starting
  // value and a value would no longer identify its change.
  return {
      {[=](auto const& t, unsigned, auto const&) { intf(t)->enabledIs(!intf(t)->enabled()); },
       [=](auto const& t) { return fmt::format("{}", intf(t)->enabled()); }, 1},
      {[=](auto const& t, unsigned, auto const&) {
         // Some go in one piece, and some in several.
         unsigned const n = unique();
         // The padding is 0, 20,000 or 40,000 characters long, and the number at the end keeps the
         // values distinct.
         intf(t)->staticAccessListIs(fmt::format("{}{}", std::string(n % 3 * 20000, 'a'), n));
       },
       [=](auto const& t) { return intf(t)->staticAccessList().str(); }},
      {[=](auto const& t, unsigned, auto const&) { querier(t)->robustnessIs(unique()); },
       [=](auto const& t) { return fmt::format("{}", querier(t)->robustness()); }},
      {[=](auto const& t, unsigned, auto const&) { clear(t)->clearStatsRequestTimeIs(unique()); },
       [=](auto const& t) { return fmt::format("{}", clear(t)->clearStatsRequestTime()); }},
      {nextEntry, entryOf, 2},
  };
}

// An end that changes a slot after it has taken the other's value for it has made the newer
// change, and the value that it replaced must not come back over it.
TEST_P(Convergence, NoChangeIsUndoneByAnOlderOne) {
  Bexa::IntfId const intfId = ethernet(7);
  Zet::Ptr const intf = original.config->configIntfIs(intfId);
  intf->querierConfigIs("q");
  // The entities behind the slots must exist before the rounds begin, because the slots look them
  // up without checking for null.
  intf->staticConfigIs()->staticGroupConfigIs("g")->sourceByGroupIs(address(9));
  original.clear->clearConfigIs("red");
  std::vector<Slot> const slots = slotsOf(intfId, "red");
  ReplicatedTrees* const ends[2] = {&original, &copies[0]};

  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    connect(0);
    settle();
    std::vector<std::string> first;
    for (Slot const& slot : slots)
      first.push_back(slot.get(original));
    std::vector<std::string> seen[2] = {first, first};
    std::vector<bool> fromPeer[2] = {std::vector<bool>(slots.size()),
                                     std::vector<bool>(slots.size())};
    // Counted for both ends together, so a value that one end has used in this round is not set
    // again by the other.
    std::vector<unsigned> changes(slots.size());
    std::vector<std::pair<std::size_t, std::string>> replaced;

    for (unsigned steps = roll(400); steps > 0; --steps) {
      int const end = roll(2);
      std::size_t const at = roll(slots.size());
      if (roll(2) == 0 && changes[at] < slots[at].changes) {
        slots[at].next(*ends[end], ++changes[at], first[at]);
        // An end that overwrites a value from its peer has seen that value, so its own change is
        // the newer one. If the original sets 5, the copy receives it and then sets 6, 5 is noted
        // as replaced. Changes made without seeing each other have no such order and are not
        // noted.
        if (fromPeer[end][at])
          replaced.emplace_back(at, seen[end][at]);
        // Recording its own change at once keeps the comparison after the next delivery from
        // taking it for the peer's.
        seen[end][at] = slots[at].get(*ends[end]);
        fromPeer[end][at] = false;
        continue;
      }
      // Some turns find no room for what is owed, and the sender writes nothing before it sends.
      std::size_t const bytes = 1 + roll(roll(2) ? 200 : 40000);
      bool const resend = roll(3) != 0;
      // Bytes are carried towards the chosen end, so that its slots are the ones that may change
      // and are compared below.
      if (end == 0)
        Link::carry(*links[0]->mounter, *links[0]->sharer, bytes, resend);
      else
        Link::carry(*links[0]->sharer, *links[0]->mounter, bytes, resend);
      for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        std::string const now = slots[slot].get(*ends[end]);
        if (now != seen[end][slot])
          fromPeer[end][slot] = true;
        seen[end][slot] = now;
      }
    }
    settle();
    for (auto const& [slot, value] : replaced) {
      // Settling has shown the trees to be equal, so looking at the original is enough. A failure
      // prints the slot and the round, not the values, which can be over 40,000 characters long.
      EXPECT_TRUE(slots[slot].get(original) != value) << "slot " << slot << " in round " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, Convergence, deferrals, nameOfDeferral);

} // namespace
