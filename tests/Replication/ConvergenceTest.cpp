#include "Link.h"
#include <support/Seed.h>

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

  unsigned roll(unsigned sides) { return random() % sides; }

  Options anyOptions() {
    return {.bufferSize = Out::minCapacity + roll(20000),
            .deferral = GetParam(),
            .coalesce = roll(4) == 0};
  }

  void connect(int copy) {
    links[copy].reset();
    links[copy].emplace(*sources[copy], copies[copy], anyOptions(), anyOptions());
  }

  void SetUp() override {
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
    for (int const copy : {0, 1, 0, 1})
      links[copy]->settle();
    ASSERT_EQ(copies[0].text(), original.text());
    ASSERT_EQ(copies[1].text(), original.text());
  }

  void remount(ReplicatedTrees const& trees, Link::Demuxer const& end) {
    Zet::Ptr<Zet::Entity> entity = trees.config->configIntf(ethernet(roll(4)));
    if (auto const adapter = (entity ? entity : trees.config)->zetNboAttrLogSa(end.out()))
      adapter->doRemountSelf(end.out());
  }

  std::mt19937 random{seed()};
  ReplicatedTrees original;
  ReplicatedTrees copies[2];
  ReplicatedTrees const* sources[2] = {&original, &original};
  std::optional<Link> links[2];
};

TEST_P(Convergence, CopiesFollowTheOriginalAndEchoNothing) {
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    round([&] {
      original.changeAtRandom(random);
      if (roll(60) == 0)
        connect(roll(2));
    });
    std::string const expected = original.text();
    settle();
    EXPECT_EQ(original.text(), expected);
    EXPECT_EQ(links[0]->mounter->out()->records(), 1) << "only the greeting";
  }
}

TEST_P(Convergence, NoChangeOfTheOnlyWritingCopyIsLost) {
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    ReplicatedTrees expected;
    Link(copies[0], expected).settle();
    round([&] {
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
    int budget = 30;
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
    budget = 0;
    settle();
  }
}

INSTANTIATE_TEST_SUITE_P(, Convergence, deferrals, nameOfDeferral);

} // namespace
