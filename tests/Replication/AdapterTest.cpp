// SPDX-License-Identifier: Apache-2.0
// The life of an adapter.

#include "Records.h"
#include <Zet/ZetType.h>

#include <gmock/gmock.h>

namespace {

using namespace Testing;
using namespace Routing::Mld;
using Zet::String;
namespace Flag = Zet::Flag;

using Adapter = Replicated;

TEST_F(Adapter, TheTenTypesHaveTheirHooks) {
  std::set<std::string_view> replicated;
  std::set<std::string_view> parents;
  for (Zet::ZetType const* const type : Zet::typeNodes()) {
    // The namespace is cut off. Where a name has no colon, rfind gives npos, and adding 1 wraps to
    // 0, which keeps the whole name.
    std::string_view const name = type->name.substr(type->name.rfind(':') + 1);
    if (type->newEntityForAttrLog)
      replicated.insert(name);
    if (type->childAttrLogIs)
      parents.insert(name);
  }
  std::set<std::string_view> expected{"IntfConfig",        "ConfigIntf",       "StaticConfig",
                                      "StaticGroupConfig", "ClearConfigByVrf", "ClearStatusByVrf"};
  EXPECT_EQ(parents, expected);
  // These four can be replicated but take no children, which brings the six parents to ten types.
  expected.insert({"SourceByGroup", "VrfClearConfig", "QuerierConfig", "VrfClearStatus"});
  EXPECT_EQ(replicated, expected);
  EXPECT_THROW(intf->zetNboAttrLogSaIs({}, nullptr), Zet::RangeException);
}

TEST_F(Adapter, AChildKeepsItsAdapterWhenItIsLinkedAgain) {
  Record const linkRecord({id(intf), 0x107, 1, 0, 0x97}, String("q"), id(querier));
  auto const child = adapter(querier);
  // The mark is set by hand to show that linking clears it, while the connected flag survives and
  // the weak reference passed in is added.
  child->flagsIs(Flag::connected | Flag::isMarkedForDeletion);
  EXPECT_EQ(adapter(intf)->querierConfigNboAttrLogAdapterIs(Flag::weakReference, querier), child);
  EXPECT_EQ(child->flags().bits(), Flag::connected | Flag::weakReference);

  auto const hook = intf->fwkType()->childAttrLogIs;
  // The hook finds the attribute by its exact name, so the spelling in lower case raises and
  // writes nothing. The two records taken below come from the direct call and from this one.
  hook(intf->fwkType(), "querierConfig", querier, sharer().out());
  EXPECT_THROW(hook(intf->fwkType(), "querierconfig", querier, sharer().out()),
               Zet::RangeException);
  EXPECT_EQ(takeRecords(sharer()), (Records{linkRecord, linkRecord}));

  Record const staticLink({id(intf), 0x104, 1, 0, 0x97}, id(intf->staticConfig()));
  // Serializing writes the links to the children again, the static configuration before the
  // querier. The call for clear adds no record.
  adapter(intf)->zetInstantiateSerialize();
  adapter(clear)->zetInstantiateSerialize();
  EXPECT_EQ(takeRecords(sharer()), (Records{staticLink, linkRecord}));
}

TEST_F(Adapter, ALinkThatRaisesLeavesNoFlagAndNoHalfRecord) {
  auto const child = adapter(querier);
  auto const root = adapter(original.config);
  // Fills the log until fewer than 26 bytes are left, so that the link records tried below do not
  // fit.
  while (sharer().out()->writableBytes() >= 26)
    sharer().out()->write({goneId(sharer()), 0x200});
  std::size_t const room = sharer().out()->writableBytes();

  EXPECT_THROW(adapter(intf)->querierConfigNboAttrLogAdapterIs(child->flags(), querier),
               Zet::AttrLogRecordException);
  EXPECT_THROW(root->doSerializeOrphan(), Zet::AttrLogRecordException);
  // The flag that is set while an entity is being introduced must be taken back when the write
  // raises, or the adapter would seem to be introducing for good.
  EXPECT_FALSE(child->flags().has(Flag::introducing) || root->flags().has(Flag::introducing));
  // Unchanged room means that no part of the failed records stayed in the log, and the trees can
  // still be brought into step.
  EXPECT_EQ(sharer().out()->writableBytes(), room);
  expectEqual();
}

TEST_F(Adapter, DetachingAChildDetachesAllBelowIt) {
  auto const parent = adapter(original.config);
  auto const child = adapter(intf);
  EXPECT_EQ(parent->configIntfNboAttrLogAdapterDel(intf), child);
  // Detaching the interface also takes the adapters beneath it off the log, down to the source
  // collection.
  EXPECT_FALSE(child->nboAttrLogOut() || adapter(intf) || adapter(sources));
  // Detaching again, or detaching null, does nothing and returns null.
  EXPECT_FALSE(parent->configIntfNboAttrLogAdapterDel(intf));
  EXPECT_FALSE(parent->configIntfNboAttrLogAdapterDel(nullptr));
  // The adapter belongs to the sharer's log, and remounting it on the mounter's is refused.
  EXPECT_THROW(parent->doRemountSelf(mounter().out()), Zet::RangeException);
}

TEST_F(Adapter, ARemountMakesUpForEveryKindOfSilence) {
  auto const sa = adapter(intf);
  // The plain flags are captured once, when the lambda is made, so turning a flag off restores
  // exactly what was there before.
  auto const withFlag = [sa, plain = sa->flags().bits()](std::uint32_t flag) {
    return [=](bool on) { sa->flagsIs(on ? plain | flag : plain); };
  };
  std::function<void(bool)> const silencers[] = {
      [&](bool on) { sa->hasNotificationActiveIs(!on); },
      [&](bool on) { sa->zetNotifieeForReactor()->hasNotificationActiveIs(!on); },
      [&](bool on) { sa->zetDoZombieReactors(on); },
      withFlag(Flag::silent),
      withFlag(Flag::suspended),
  };
  // Each way of silencing goes through the same steps: a change is missed, a remount makes up for
  // it, and a later change gets through in the ordinary way.
  for (auto const& silenceIs : silencers) {
    silenceIs(true);
    intf->enabledIs(!intf->enabled());
    link->settle();
    EXPECT_NE(copyOfIntf()->enabled(), intf->enabled());

    // The remount comes while the adapter is still silent, so the missed change is made good by
    // the remount and not by the end of the silence.
    sa->doRemountSelf(sharer().out());
    link->down();
    silenceIs(false);
    expectEqual();
    // This second change shows that notifications work again, since nothing is remounted after it.
    intf->enabledIs(!intf->enabled());
    expectEqual();
  }
}

TEST_F(Adapter, AZombieWakesWithOnlyItsReactorOn) {
  auto const sa = adapter(intf);
  auto const& reactor = sa->zetNotifieeForReactor();
  sa->zetDoZombieReactors(true);
  EXPECT_TRUE(sa->zetMarkedForDeletion() && reactor->zetMarkedForDeletion());
  EXPECT_FALSE(sa->hasNotificationActive() || reactor->hasNotificationActive());

  // Waking clears the mark on both objects but turns on the notifications of the reactor alone.
  // The adapter's own stay off until something else enables them.
  sa->zetDoZombieReactors(false);
  EXPECT_FALSE(sa->zetMarkedForDeletion() || reactor->zetMarkedForDeletion());
  EXPECT_TRUE(reactor->hasNotificationActive());
  EXPECT_FALSE(sa->hasNotificationActive());
}

TEST_F(Adapter, ACloneCanTakeOver) {
  auto const first = adapter(original.config);
  auto const clone = first->cloneSa();
  // The clone takes over the flags except for those in the mask.
  EXPECT_EQ(clone->flags().bits(), first->flags().bits() & ~0x05700000U);
  EXPECT_EQ(clone->notifier(), original.config);
  original.config->configIntfIs(eth2);
  // Both adapters watch the same entity here, yet one record is written for the new interface, so
  // the clone stays quiet beside the first.
  EXPECT_EQ(takeRecords(sharer()).size(), 1);

  // Remounting on null takes the first adapter off the log. The clone may serialize only after
  // that, and the change that follows reaches the copy through it.
  first->doRemountSelf(nullptr);
  clone->doSerializeOrphan();
  intf->enabledIs(true);
  expectEqual();
}

TEST_F(Adapter, ACloneActsOnlyOnceTheFirstHasLeftTheLog) {
  auto const clone = adapter(original.config)->cloneSa();
  auto const childClone = adapter(intf)->cloneSa();
  // While the first adapter is on the log, a clone can neither serialize nor remount, and the
  // refused attempts write nothing.
  EXPECT_THROW(clone->doSerializeOrphan(), Zet::RangeException);
  EXPECT_THROW(childClone->doRemountSelf(sharer().out()), Zet::RangeException);
  EXPECT_EQ(takeRecords(sharer()), Records{});

  // Changes at the root, in a child and in a value collection still arrive, so the idle clones and
  // their refused calls did not disturb the first adapters.
  original.config->configIntfIs(eth2)->enabledIs(true);
  intf->querierConfigIs("other")->robustnessIs(7);
  sources->sourceAddrIs(address(3), true);
  expectEqual();
}

TEST_F(Adapter, TheActiveMarkOpensATransactionAndRefusesASecondRecord) {
  auto const sa = adapterOn(mounter(), copyOfIntf());
  auto const child = adapterOn(mounter(), copyOfIntf()->querierConfig());
  // Without the active mark, asking for a resync leaves the children unmarked. With it, the same
  // call marks them for deletion.
  sa->syncModeIs(Zet::StreamAdapter::SyncMode::resync);
  EXPECT_FALSE(child->flags().has(Flag::isMarkedForDeletion));

  sa->flagsIs(sa->flags().bits() | Flag::isActive);
  sa->syncModeIs(Zet::StreamAdapter::SyncMode::resync);
  EXPECT_TRUE(child->flags().has(Flag::isMarkedForDeletion));

  // The mark is still set by hand when this record arrives, so it counts as a second one within
  // the first and ends in an error.
  feed(mounter(), Record({id(intf), 0x103}, true));
  EXPECT_EQ(mounter().error(), "entity reactor is already active");
}

TEST_F(Adapter, ObjHearsOfThePeersChildrenButNotOfItsValues) {
  Zet::Ptr const obj = querierConfigFactory("obj");
  Zet::Ptr const root = configIntfFactory(eth2);
  root->zetNboAttrLogSaIs(Flag::weakReference, sharer().out(), obj.get())->doSerializeOrphan();
  link->settle();
  Zet::Ptr const copied = Zet::dynamicCast<ConfigIntf>(mounter().roots().back());

  // Notification on obj serves as the probe: it is switched off here, stays off when the peer sets
  // a value, and comes back on when the peer creates a child.
  obj->hasNotificationActiveIs(false);
  copied->enabledIs(true);
  link->settle();
  EXPECT_FALSE(obj->hasNotificationActive());
  copied->staticConfigIs();
  link->settle();
  EXPECT_TRUE(obj->hasNotificationActive());
  // The child that the peer created inherits the same obj from its parent's adapter.
  EXPECT_EQ(adapter(root->staticConfig())->obj(), obj.get());
}

TEST_F(Adapter, NothingOutlivesTheTreesAndTheConnection) {
  // The count is taken with the fixture's own trees alive, so they weigh equally on both sides of
  // the final comparison.
  std::int64_t const before = Zet::AllocTrackTypeInfo::totalLive();
  {
    std::mt19937 random;
    ReplicatedTrees here;
    ReplicatedTrees there;
    Link const busy(here, there, {.coalesce = true});
    for (int i = 0; i < 500; ++i) {
      (i % 2 ? here : there).changeAtRandom(random);
      busy.down(300);
    }

    // An adapter that is held, and deaf to its entity's end, still leaves the log then.
    Zet::Ptr entity = querierConfigFactory("alone");
    Zet::Ptr const sa = entity->zetNboAttrLogSaIs(Flag::weakReference, busy.sharer->out());
    sa->zetDoZombieReactors(true);
    // The adapter is still held by sa, so what is checked next is the state it is left in and not
    // its destruction.
    entity = nullptr;
    EXPECT_FALSE(sa->zetNotifierEntity() || sa->nboAttrLogOut());
  }
  EXPECT_EQ(Zet::AllocTrackTypeInfo::totalLive(), before);
}

} // namespace
