// SPDX-License-Identifier: Apache-2.0
// Which change holds when two cross. That the trees end equal at all is ConvergenceTest's part.

#include "Records.h"

namespace {

using namespace Testing;
using namespace Routing::Mld;

using Crossing = Replicated;
using Zet::NboAttrLog::Deferral;

TEST_F(Crossing, TheCopysChangeHoldsAndOthersAreUntouched) {
  Zet::Ptr const copied = copyOfIntf()->querierConfig();
  querier->robustnessIs(3);
  querier->queryIntervalIs(30);
  copied->robustnessIs(4);
  copied->startupQueryCountIs(40);
  // Only the original's records move here. The copy's own 4 is still unsent, so the arriving 3 has
  // to be passed over; if it were applied, the copy would read 3 until its 4 had made the round
  // trip.
  link->down();
  EXPECT_EQ(copied->robustness(), 4) << "not even for a moment";

  expectEqual();
  EXPECT_EQ(querier->robustness(), 4);
  EXPECT_EQ(querier->queryInterval(), 30);
  EXPECT_EQ(querier->startupQueryCount(), 40);
}

TEST_F(Crossing, ADeletionBeatsAChangeBelowIt) {
  original.config->configIntfDel(eth1);
  copyOfIntf()->querierConfig()->robustnessIs(4);
  copy.clear->clearConfigDel(red);
  clear->groupAddrIs(address(1));

  expectEqual();
  EXPECT_TRUE(original.config->configIntf().empty());
  EXPECT_TRUE(original.clear->clearConfig().empty());
  // The fixture still holds the deleted querier. It reads 2, so the copy's 4 does not reach an
  // entity that has left the tree.
  EXPECT_EQ(querier->robustness(), 2);
}

// Each end makes eth2 and a querier config of the same name before it hears of the other's. Both
// must count as one member, and neither end may replace its own object.
TEST_F(Crossing, AMemberThatBothCreateKeepsWhatEachSet) {
  Zet::Ptr const here = original.config->configIntfIs(eth2);
  here->enabledIs(true);
  here->querierConfigIs("q")->robustnessIs(3);
  Zet::Ptr const there = copy.config->configIntfIs(eth2);
  there->querierConfigIs("q")->queryIntervalIs(30);

  expectEqual();
  EXPECT_EQ(original.config->configIntf(eth2), here);
  EXPECT_EQ(copy.config->configIntf(eth2), there);
  EXPECT_TRUE(there->enabled());
  EXPECT_EQ(there->querierConfig()->robustness(), 3);
  EXPECT_EQ(here->querierConfig()->queryInterval(), 30);
}

TEST_F(Crossing, AMemberMadeAgainUnderOneMarkStartsAfresh) {
  for (ReplicatedTrees const* const writer : {&original, &copy}) {
    writer->config->configIntf(eth1)->enabledIs(true);
    link->settle();
    // With the log full, neither the deletion nor the new creation can be written as it happens.
    // What is sent later has to tell the peer that the member is a new one, or the peer would keep
    // the old enabled value.
    fill(writer == &original ? sharer() : mounter());
    writer->config->configIntfDel(eth1);
    writer->config->configIntfIs(eth1);
    expectEqual();
    EXPECT_FALSE(copyOfIntf()->enabled());
  }
}

TEST_F(Crossing, WhatAReactorMakesOfAChangeIsSentBack) {
  // Registered before the connection's own, and on both the changed attribute and another.
  link.reset();
  // A robustness of 100 becomes 7, and startupQueryCount follows it. The handler's own setters run
  // it again, which ends because setting a value that is already held announces nothing.
  OnChange const clamp(querier, [&] {
    querier->robustnessIs(std::min(querier->robustness(), 7U));
    querier->startupQueryCountIs(querier->robustness());
  });
  OnChange const complete(original.config,
                          [&] { original.config->configIntf(eth2)->querierConfigIs("q"); });
  connect({}, {.coalesce = true});

  copyOfIntf()->querierConfig()->robustnessIs(100);
  copy.config->configIntfIs(eth2)->enabledIs(true);
  expectEqual();
  EXPECT_EQ(copyOfIntf()->querierConfig()->robustness(), 7);
  EXPECT_EQ(copyOfIntf()->querierConfig()->startupQueryCount(), 7);
  EXPECT_TRUE(copy.config->configIntf(eth2)->querierConfig());
}

TEST_F(Crossing, AReconnectionTouchesOnlyWhatDiffers) {
  Zet::Ptr const kept = copyOfIntf();
  link.reset();
  copy.config->configIntfIs(eth2);
  groups->sourceByGroupDel(address(1));
  intf->querierConfigDel();

  int changes = 0;
  OnChange const onRoot(copy.config, [&] { ++changes; });
  OnChange const onIntf(kept, [&] { ++changes; });
  connect();
  EXPECT_EQ(copy.text(), original.text());
  EXPECT_FALSE(copy.config->configIntf(eth2));
  EXPECT_EQ(copyOfIntf(), kept);
  // One for eth2 leaving the root, one for the querier config leaving the kept interface. The
  // removed source group lies deeper and is announced to neither.
  EXPECT_EQ(changes, 2);
}

TEST_F(Crossing, AChangeOfAMemberThatAwaitsItsListingIsKept) {
  // Marker type 0 opens a listing of 0x102, so eth1 is unconfirmed until a record names it, which
  // the configIntfNotify below brings about.
  feed(mounter(), Record({id(original.config), 0x89}, 0x102, std::uint8_t{0}));
  copyOfIntf()->enabledIs(true);
  link->up();
  original.config->configIntfNotify(eth1);
  expectEqual();
  EXPECT_TRUE(intf->enabled());
}

TEST_F(Crossing, AReadOnlyCopyRefusesAChangeAndIsPutRight) {
  for (bool const bySharer : {true, false}) {
    connect({.readOnly = bySharer}, {.readOnly = !bySharer});
    std::string const before = original.text();
    // The sharing end cannot tell a copy that is changed again from one that merely asks again, so
    // it answers each time.
    for (Bexa::IntfId const added : {eth2, ethernet(3)}) {
      // From the top down: what lies below an entity that is being fetched again is read-only
      // still.
      EXPECT_THROW(copy.config->configIntfIs(added), Zet::ReadOnlyException);
      EXPECT_THROW(copyOfIntf()->staticAccessListIs("x"), Zet::ReadOnlyException);
      EXPECT_THROW(copyOfIntf()->querierConfig()->robustnessIs(9), Zet::ReadOnlyException);
      EXPECT_THROW(copy.clear->clearConfigDel(red), Zet::ReadOnlyException);
      // The throw does not leave the copy as it was: the change has been made, and the copy asks
      // for the original's state again.
      EXPECT_EQ(mounter().state(), Link::Demuxer::State::syncing);
      link->settle();
      EXPECT_EQ(copy.text(), before);
    }

    querier->robustnessIs(querier->robustness() + 1);
    expectEqual();
  }
}

TEST_F(Crossing, ARepeatedLinkDoesNotBringBackAMemberWithoutItsState) {
  connect({.readOnly = true});
  // A record has at most 16384 bytes, so this string takes at least three pieces.
  intf->staticAccessListIs(std::string(40000, 'a'));
  original.config->configIntfNotify(eth1);
  // The deletion takes effect although it throws, so the copy lacks eth1 when the repeated link
  // comes in.
  EXPECT_THROW(copy.config->configIntfDel(eth1), Zet::ReadOnlyException);

  // The link arrives between two pieces of the string.
  link->down();
  EXPECT_FALSE(copyOfIntf());
  expectEqual();
}

class DeferredCrossing : public Replicated, public testing::WithParamInterface<Deferral> {
protected:
  DeferredCrossing() { connect({}, {.deferral = GetParam()}); }

  /// Hands over what the copy has written, and gives it no turn to write what it owes.
  void upAsWritten() const {
    // One carry() moves only the first contiguous stretch, and no more than the peer has room for.
    while (!mounter().out()->buffer().empty())
      Link::carry(mounter(), sharer(), Link::everything, false);
  }
};

TEST_P(DeferredCrossing, AChangeSentAtOnceAfterOneThatWaitedYieldsToTheNextOfTheOriginal) {
  Zet::Ptr const copied = copyOfIntf();
  // Changes a value, a string and a collection key together, so that each shows which n won: the
  // string has n bytes, and address(5) is true for 1, false for 2 and gone for 3. The parameter
  // intf hides the fixture's member.
  auto const change = [&](Zet::Ptr<ConfigIntf> const& intf, unsigned n) {
    intf->querierConfig()->robustnessIs(n);
    intf->staticAccessListIs(std::string(n, 'a'));
    auto const entries = intf->staticConfig()->staticGroupConfig()->sourceByGroup(address(1));
    if (n == 3)
      entries->sourceAddrDel(address(5));
    else
      entries->sourceAddrIs(address(5), n == 1);
  };
  // The full log makes change 1 wait. Once the filling is carried off there is room, and change 2
  // is written at once.
  fill(mounter());
  change(copied, 1);
  upAsWritten();
  change(copied, 2);
  upAsWritten();
  EXPECT_EQ(querier->robustness(), 2);

  // If anything still owed from change 1 were sent now, the copy's 2 would overwrite this 3.
  change(intf, 3);
  expectEqual();
  EXPECT_EQ(querier->robustness(), 3);
  EXPECT_FALSE(sources->sourceAddr().find(address(5)));
  // A string waits for a turn with standing deferral, so that of the copy had not gone yet.
  EXPECT_EQ(intf->staticAccessList().size(), GetParam() == Deferral::onDemand ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(, DeferredCrossing, deferrals, nameOfDeferral);

} // namespace
