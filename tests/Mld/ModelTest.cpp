// SPDX-License-Identifier: Apache-2.0
// Each pattern of attribute, on one type that uses it, and what single types add.

#include <Mld/MldConfig.h>
#include <Mld/MldQuerier.h>
#include <Mld/MldStatus.h>
#include <Zet/Dir.h>
#include <Zet/GenericIf.h>
#include <Zet/Text.h>
#include <support/LogCapture.h>

#include <gmock/gmock.h>

#include <cmath>
#include <sstream>

namespace Routing::Mld {
namespace {

using Bexa::IntfId;
using Bexa::Ip6Addr;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StrEq;
using testing::ThrowsMessage;
using Zet::Ptr;

IntfId const eth1("ethernet1");
IntfId const eth2("ethernet2");
// The three names follow the order of the addresses as keys, which the tests of whole collections
// rely on.
Ip6Addr const low("ff02::1");
Ip6Addr const middle("ff02::100");
Ip6Addr const high("ff05::1");

/// Notes each change of an object as its attribute's name and any key.
class Changes : public Zet::PtrInterface::NotifieeConst {
public:
  explicit Changes(Ptr<Zet::PtrInterface const> const& object) {
    // A weak reference lets a test destroy the object while it is being watched; a strong one
    // would keep it alive.
    isWeakReferenceIs(true);
    notifierIs(object);
    isRegisteredNotifieeIs(true);
  }

  // Empties the list, so each expectation speaks only of the changes since the last one.
  std::vector<std::string> take() { return std::exchange(changes_, {}); }

  // Runs inside the notification, while the mutator is still at work, so a test can check the
  // state that handlers see, change the object again or throw.
  std::function<void()> action = [] {};

private:
  // The key is null for an attribute with a single value. For a collection the attribute's key
  // type turns the untyped key into text, giving for example "sourceByGroup ff02::1".
  void handleNotification(Zet::AttributeId id, void const* key) override {
    Zet::Attribute const& attribute = notifier()->fwkType()->attribute(id);
    changes_.emplace_back(attribute.name);
    if (key) {
      changes_.back() += " " + attribute.keyType->FromVoidPointer(key, true)->strRep().str();
    }
    // Comes after the entry is noted, so a change is recorded even when the action throws.
    action();
  }

  std::vector<std::string> changes_;
};

class Model : public testing::Test {
  // The locals of the test body are gone by now, so an object still counted is held by a leak or a
  // cycle of references.
  void TearDown() override { EXPECT_EQ(Zet::AllocTrackTypeInfo::totalLive(), liveBefore_); }

  std::int64_t liveBefore_ = Zet::AllocTrackTypeInfo::totalLive();
};

TEST_F(Model, AValueIsStoredAndAnnouncedOnlyWhenItDiffers) {
  auto const config = querierConfigFactory("q");
  Changes changes(config);
  // The values set here equal the defaults. Negative zero compares equal to the default zero, so
  // it is not stored either, as the sign bit shows.
  config->queryIntervalIs(125.0);
  config->querierVersionIs(version2);
  config->startupQueryIntervalIs(-0.0);
  EXPECT_THAT(changes.take(), IsEmpty());
  EXPECT_FALSE(std::signbit(config->startupQueryInterval()));

  // The handler already reads the new value, so storing comes before announcing.
  changes.action = [&] { EXPECT_TRUE(std::isnan(config->queryInterval())); };
  config->queryIntervalIs(NAN);
  // NaN differs even from itself, so setting it again counts as a change.
  config->queryIntervalIs(NAN);
  // 77 has no enumerator, yet it is stored and announced like any other value.
  config->querierVersionIs(MldVersion{77});
  EXPECT_THAT(changes.take(), ElementsAre("queryInterval", "queryInterval", "querierVersion"));
}

TEST_F(Model, ACounterWraps) {
  auto const status = querierStatusFactory();
  status->v1GeneralQueriesSentIs(0xffffffff);
  status->v2GeneralQueriesSentIs(3);
  // 0xffffffff + 3 is 2 modulo 2^32.
  EXPECT_EQ(status->totalGeneralQueriesSent(), 2);
  Changes changes(status);
  // Adding zero returns the present value and announces nothing. Adding 2 on the next line wraps
  // 0xffffffff to 1.
  EXPECT_EQ(status->v1GeneralQueriesSentInc(0), 0xffffffff);
  EXPECT_EQ(status->v1GeneralQueriesSentInc(2), 1);
  EXPECT_THAT(changes.take(), ElementsAre("v1GeneralQueriesSent"));
}

TEST_F(Model, AChildIsMadeOnceAndOrphanedBeforeItsRemovalIsAnnounced) {
  auto const intf = configIntfFactory(eth1);
  Changes changes(intf);
  // The new child knows its parent but is not stored in it, so the deletion after it finds
  // nothing.
  EXPECT_EQ(intf->newStaticConfig()->parent(), intf);
  EXPECT_EQ(intf->staticConfigDel(), nullptr);
  EXPECT_THAT(changes.take(), IsEmpty());

  changes.action = [&] { EXPECT_EQ(intf->staticConfig()->parent(), intf); };
  auto const child = intf->staticConfigIs();
  EXPECT_EQ(intf->staticConfigIs(), child);
  EXPECT_EQ(child->parentAttrId(), 260);

  // By the time handlers hear of the removal, the slot is empty and the child has no parent.
  changes.action = [&] { EXPECT_FALSE(intf->staticConfig() || child->parent()); };
  EXPECT_EQ(intf->staticConfigDel(), child);
  EXPECT_THAT(changes.take(), ElementsAre("staticConfig", "staticConfig"));
}

TEST_F(Model, AChildOfAnotherNameIsReplacedByAFreshOne) {
  auto const intf = configIntfFactory(eth1);
  auto const first = intf->querierConfigIs("a");
  // A mark on the first child: the second must start from the default of 2, not from a copy.
  first->robustnessIs(9);
  Changes changes(intf);
  EXPECT_EQ(intf->querierConfigIs("a"), first);
  auto const second = intf->querierConfigIs("b");
  // The replacement is one change, not a removal followed by an addition.
  EXPECT_THAT(changes.take(), ElementsAre("querierConfig"));
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(second->parent(), intf);
  EXPECT_EQ(second->robustness(), 2);
  // Renames the child in place. The next call compares with the current name and so finds the same
  // object.
  second->nameIsFromBackup("c");
  EXPECT_EQ(intf->querierConfigIs("c"), second);
}

TEST_F(Model, AMemberIsMadeOnceAndOrphanedBeforeItsRemovalOrReplacementIsAnnounced) {
  struct Watcher : IntfConfig::Notifiee {
    // Adding and removing call the same handler with the same key. Only a look at the collection
    // tells them apart.
    void onConfigIntf(IntfId key) override {
      auto const member = notifier()->configIntf(key);
      seen.push_back(fmt::format("{} {}", key, member && member->parent() ? "added" : "removed"));
    }
    void onConfigIntf() override { ADD_FAILURE(); }
    void onConfigIntfzetImmediate() override { ADD_FAILURE(); }
    std::vector<std::string> seen;
  } watcher;
  auto const root = intfConfigFactory("mld");
  watcher.notifierIs(root);
  watcher.isRegisteredNotifieeIs(true);

  auto const member = root->configIntfIs(eth1);
  EXPECT_EQ(root->configIntfIs(eth1), member);
  EXPECT_EQ(root->configIntfDel(eth2), nullptr);
  // A repeated addition, an absent key and the end iterator are all no change, so none of them
  // appears in the list below.
  EXPECT_EQ(root->configIntfDel(root->configIntf().end()), nullptr);
  // Announces the key although nothing changed, which accounts for the second "ethernet1 added".
  root->configIntfNotify(eth1);
  EXPECT_EQ(root->configIntfDel(root->configIntf().begin()), member);
  EXPECT_EQ(member->parent(), nullptr);

  // Only the second is a change: another object now stands under the key.
  auto const replaced = root->newConfigIntf(eth2);
  EXPECT_EQ(root->newConfigIntf(eth2)->parent(), root);
  EXPECT_EQ(replaced->parent(), nullptr);
  EXPECT_THAT(watcher.seen, ElementsAre("ethernet1 added", "ethernet1 added", "ethernet1 removed",
                                        "ethernet2 added"));
}

TEST_F(Model, DelAllGoesInOrderWhileHandlersRemoveMembersAndReleaseTheOwner) {
  // Not const, because the handler below gives this reference up in the middle of the call.
  auto groups = staticGroupConfigFactory("g");
  // Added out of order, so that the order of removal comes from the keys.
  for (Ip6Addr const& address : {high, low, middle}) {
    groups->sourceByGroupIs(address);
  }
  Changes changes(groups);
  changes.action = [&] {
    // Only the first call, for ff02::1, finds the owner. It removes ff05::1 from within, so that
    // is announced second, and then drops the last outside reference. The removal of ff02::100
    // still has to follow, so the running call must keep the object alive and must not hold on to
    // an iterator that the handler made stale.
    if (auto const last = std::exchange(groups, nullptr)) {
      last->sourceByGroupDel(high);
    }
  };
  groups->sourceByGroupDelAll();
  EXPECT_THAT(changes.take(), ElementsAre("sourceByGroup ff02::1", "sourceByGroup ff05::1",
                                          "sourceByGroup ff02::100"));
}

TEST_F(Model, DelAllRemovesEveryMemberBeforeTheFirstExceptionReachesTheCaller) {
  Testing::LogCapture const log;
  auto const groups = staticGroupConfigFactory("g");
  for (Ip6Addr const& address : {high, low, middle}) {
    groups->sourceByGroupIs(address);
  }
  Changes changes(groups);
  int raised = 0;
  // Every handler throws with its own number. The removal carries on regardless: the first
  // exception is kept for the caller, and a later one, such as "handler 3", shows up in the log.
  changes.action = [&] { throw std::runtime_error(fmt::format("handler {}", ++raised)); };
  EXPECT_THAT([&] { groups->sourceByGroupDelAll(); },
              ThrowsMessage<std::runtime_error>(StrEq("handler 1")));
  EXPECT_TRUE(groups->sourceByGroup().empty());
  EXPECT_EQ(changes.take().size(), 3);
  EXPECT_TRUE(log.contains("handler 3"));
}

TEST_F(Model, AKeyOutlastsTheHandlerThatDestroysItsSource) {
  auto const root = clearConfigByVrfFactory("clear");
  auto name = std::make_unique<L3::VrfName>("a name too long to lie within a string");
  Changes first(root);
  Changes second(root);
  // Destroys the string that the caller passed by reference. An observer that runs after this one
  // can get the right key only if the collection holds its own copy.
  first.action = [&] { name.reset(); };
  root->clearConfigIs(*name);
  EXPECT_THAT(second.take(), ElementsAre("clearConfig a name too long to lie within a string"));
}

TEST_F(Model, AValueCollectionTellsAFalseEntryFromNone) {
  auto const group = staticGroupConfigFactory("g")->sourceByGroupIs(high);
  Changes changes(group);
  // The result is the removed value, so false may mean a false entry or none at all. Here there is
  // none, and nothing is announced.
  EXPECT_FALSE(group->sourceAddrDel(low));
  // Under a fresh key this stores without announcing, so setting the same value again on the next
  // line is no change.
  group->newSourceAddr(middle, true);
  group->sourceAddrIs(middle, true);
  EXPECT_THAT(changes.take(), IsEmpty());

  // Adding a false entry is a change, although a missing entry also reads as false. The repetition
  // is none, and the removal is announced again.
  group->sourceAddrIs(low, false);
  group->sourceAddrIs(low, false);
  EXPECT_FALSE(group->sourceAddrDel(low));
  EXPECT_THAT(changes.take(), ElementsAre("sourceAddr ff02::1", "sourceAddr ff02::1"));

  // Under a key in use the same function announces a differing value. With the change back to true
  // and the removal, that makes three.
  group->newSourceAddr(middle, false);
  group->sourceAddrIs(middle, true);
  EXPECT_TRUE(group->sourceAddrDel(middle));
  EXPECT_EQ(changes.take().size(), 3);
}

TEST_F(Model, AReferenceKeepsItsObjectAliveAndLeavesItsParentAlone) {
  auto const root = intfConfigFactory("mld");
  // The root of the view is a temporary; the view itself lives on through this pointer.
  auto const view = intfConfigByVrfFactory()->intfConfigIs("red");
  Changes changes(view);
  view->configIntfIs(root->configIntfIs(eth1));
  // The same object again, so this is no change.
  view->configIntfIs(root->configIntf(eth1));
  // Removing the member from its owner leaves the view's reference in place, and what is set
  // through the returned pointer is seen through the view.
  root->configIntfDel(eth1)->enabledIs(true);
  EXPECT_TRUE(view->configIntf(eth1)->enabled());
  EXPECT_EQ(changes.take().size(), 1);

  // The root makes a fresh member for the key. The view takes it as a change, because the object
  // differs though the key does not.
  view->configIntfIs(root->configIntfIs(eth1));
  EXPECT_FALSE(view->configIntf(eth1)->enabled());
  // A collection of references does not own its members, so removal from it leaves the parent as
  // it was.
  EXPECT_EQ(view->configIntfDel(eth1)->parent(), root);
  EXPECT_THAT(changes.take(), ElementsAre("configIntf ethernet1", "configIntf ethernet1"));

  auto const byUser = staticGroupConfigByUserFactory();
  // No key is passed: the object's own name, "cli", becomes the key.
  byUser->staticGroupConfigIs(staticGroupConfigFactory("cli"));
  EXPECT_TRUE(byUser->staticGroupConfig("cli"));
  EXPECT_THAT([&] { view->configIntfIs(nullptr); },
              ThrowsMessage<Zet::RangeException>(
                  StrEq("null _configIntf parameter to mutator for "
                        "Routing::Mld::VrfIntfConfig::configIntf not allowed\"")));
}

TEST_F(Model, TheEndOfATreeAnnouncesWhatIsOwnedButNoValueOrReference) {
  auto root = intfStatusByVrfFactory();
  auto view = vrfIntfConfigFactory("red");
  view->configIntfIs(configIntfFactory(eth1));
  // Gives the VRF a value entry, which must not be announced when the tree ends.
  root->intfStatusIs("red")->initializedIs(staticGroup, true);
  // Both group statuses exist as soon as the interface does, so they are only looked up here,
  // while the group and the source are made.
  root->intfStatus("red")->intfIs(eth1)->groupStatus(dynamicGroup)->groupIs(high)->sourceIs(low);
  Changes ofView(view);
  Changes ofVrf(root->intfStatus("red"));
  Changes ofIntf(root->intfStatus("red")->intf(eth1));
  root = nullptr;
  view = nullptr;
  // The view only referred to its interface, so its end announces nothing.
  EXPECT_THAT(ofView.take(), IsEmpty());
  // The owned interface is announced, the value set above is not.
  EXPECT_THAT(ofVrf.take(), ElementsAre("intf ethernet1"));
  EXPECT_THAT(ofIntf.take(),
              ElementsAre("groupStatus staticGroup", "groupStatus dynamicGroup", "querierStatus"));
}

TEST_F(Model, AHundredThousandMembersGoOneByOne) {
  struct Counter : IntfConfig::NotifieeConst {
    void onConfigIntf(IntfId) override { ++calls; }
    int calls = 0;
  } counter;
  auto root = intfConfigFactory("mld");
  auto const fill = [&] {
    // So many members would show up a removal that recurses once for each, or that searches the
    // collection from the start each time.
    for (std::uint64_t raw = 0; raw < 100'000; ++raw) {
      // Nothing is announced for a new key here, so the counter sees the removals alone.
      root->newConfigIntf(IntfId::fromRaw(raw));
    }
  };
  // With a strong reference the counter would keep the tree alive, and resetting root would not
  // end it.
  counter.isWeakReferenceIs(true);
  counter.isRegisteredNotifieeIs(true);
  counter.notifierIs(root);
  fill();
  root->configIntfDelAll();
  EXPECT_EQ(counter.calls, 100'000);
  fill();
  root = nullptr;
  // The end of the owner announces each member just as deleting them all did, which adds another
  // 100,000 calls.
  EXPECT_EQ(counter.calls, 200'000);
}

TEST_F(Model, AnEntityKnowsItsPathForAsLongAsItsAncestorsLive) {
  auto dir = Zet::allocate<Zet::Dir>("routing6");
  auto root = Zet::dynamicCast<IntfConfig>(dir->entityIs("Routing::Mld::IntfConfig", "mld"));
  auto const intf = root->configIntfIs(eth1);
  auto const querier = intf->querierConfigIs("q");
  // This child is held only by the test, but its parent is an interface that the root owns.
  auto const unstored = root->configIntfIs(eth2)->newStaticConfig();
  // A member of a collection adds its attribute and its key to the path, a single child only its
  // attribute. The querier's own name "q" does not appear.
  EXPECT_EQ(querier->fullName(), "routing6/mld/configIntf/ethernet1/querierConfig");
  EXPECT_EQ(querier->parentAttrName(), "querierConfig");
  EXPECT_EQ(root->entity()["configIntf/ethernet1"], intf);
  EXPECT_EQ(intf->name(), "");
  // The querier lies below the root, so this would close a cycle of parents.
  EXPECT_THROW(root->parentIs(querier), Zet::RangeException);

  dir = nullptr;
  // The root outlives the directory, and the path now begins with the root's name.
  EXPECT_EQ(intf->fullName(), "mld/configIntf/ethernet1");
  root = nullptr;
  EXPECT_EQ(intf->parent(), nullptr);
  // The interface that made this child is gone, and a child that was never stored must be told so
  // as well, or it would point to a destroyed parent.
  EXPECT_EQ(unstored->parent(), nullptr);
}

TEST_F(Model, ADirectoryMakesEachRootOnce) {
  auto const dir = Zet::allocate<Zet::Dir>("");
  auto const root = dir->entityIs("Routing::Mld::ClearStatusByVrf", "clear");
  EXPECT_EQ(dir->entityIs("Routing::Mld::ClearStatusByVrf", "clear"), root);
  // A name in use is given back only for the same type.
  EXPECT_THROW(dir->entityIs("Routing::Mld::IntfConfig", "clear"), Zet::NameInUseException);
  // Not every entity type can stand directly in a directory. This one is refused even under a free
  // name.
  EXPECT_THROW(dir->entityIs("Routing::Mld::QuerierConfig", "q"), Zet::OpNotSupportedException);
  // The slash follows the directory's empty name.
  EXPECT_EQ(root->fullName(), "/clear");
  EXPECT_EQ(dir->entityDel("clear"), root);
  EXPECT_THAT(dir->entity(), IsEmpty());
}

TEST_F(Model, AnEnumerationReadsBackEvenAValueWithoutAName) {
  EXPECT_EQ(MldVersionInstance("version1"), version1);
  EXPECT_EQ(GroupTypeInstance(1), dynamicGroup);
  EXPECT_THROW(GroupTypeInstance(2), Zet::RangeException);
  // The text is only the beginning of names such as querierStateQuerier, and a partial match does
  // not count.
  EXPECT_THROW(QuerierStatus::QuerierStateInstance("querierState"), Zet::RangeException);
  EXPECT_EQ(fmt::format("{}", dynamicGroup), "dynamicGroup");
  EXPECT_EQ((std::ostringstream() << QuerierStatus::querierStateQuerier).str(),
            "querierStateQuerier");
  // The last value has no name, yet its text must turn back into the same number.
  for (MldVersion const value : {versionUnknown, version2, MldVersion{0xffffffff}}) {
    EXPECT_EQ(Zet::strepToValue<MldVersion>(valueToStrep(value)), value);
  }
  EXPECT_THROW(Zet::strepToValue<MldVersion>(""), Zet::RangeException);
}

TEST_F(Model, TheCountDefaultsFollowRobustnessButTheCountsDoNot) {
  auto const config = querierConfigFactory("q");
  config->robustnessIs(3);
  EXPECT_EQ(config->startupQueryCountDefault(), 3);
  EXPECT_EQ(config->lastListenerQueryCountDefault(), 3);
  // The counts are stored values with defaults of their own, so they keep 2 while the derived
  // defaults move to 3.
  EXPECT_EQ(config->startupQueryCount(), 2);
  EXPECT_EQ(config->lastListenerQueryCount(), 2);
  config->lastListenerQueryCountIs(0xffffffff);
  config->lastListenerQueryIntervalIs(0.5);
  // 4294967295 * 0.5, worked out in floating point, so the half is kept and the full range of the
  // count fits.
  EXPECT_EQ(config->lastListenerQueryTime(), 2147483647.5);
}

TEST_F(Model, TheQuerierTimeoutsFollowRobustnessAndIntervals) {
  double const before = Zet::now();
  auto const status = querierStatusFactory();
  EXPECT_GE(status->creationTime(), before);
  status->robustnessIs(3);
  status->queryIntervalIs(60.0);
  status->queryResponseIntervalIs(4.0);
  // 3 * 60 + 4: robustness times the query interval, plus one response interval.
  EXPECT_EQ(status->mali(), 184.0);
  EXPECT_EQ(status->olderHostPresentTimeout(), 184.0);
  // Only half the response interval is added here: 3 * 60 + 4 / 2.
  EXPECT_EQ(status->otherQuerierPresentTimeout(), 182.0);
  // A quarter of the query interval, 60 / 4. The interval in use on the next line is a stored
  // value and stays at 31.25, a quarter of 125.
  EXPECT_EQ(status->startupQueryIntervalDefault(), 15.0);
  EXPECT_EQ(status->startupQueryInterval(), 31.25);
}

TEST_F(Model, AVrfIsInitializedWhenBothGroupTypesAre) {
  auto const vrf = intfStatusByVrfFactory()->intfStatusIs("red");
  vrf->initializedIs(dynamicGroup, true);
  EXPECT_FALSE(vrf->isInitialized());
  vrf->initializedIs(staticGroup, true);
  EXPECT_TRUE(vrf->isInitialized());
  // An entry that says false does not count as initialized, so the VRF can lose the state again.
  vrf->initializedIs(dynamicGroup, false);
  EXPECT_FALSE(vrf->isInitialized());
}

TEST_F(Model, AnInterfaceMakesAgainOnlyWhatIsMissing) {
  auto const intf = Zet::allocate<Intf>(eth1);
  // A new interface already has its children. Two are removed so that the first call has something
  // to restore, while the static group status stays and must not be announced.
  intf->groupStatusDel(dynamicGroup);
  intf->querierStatusDel();
  Changes changes(intf);
  intf->handleInitialized();
  // Everything is in place by now, so the second call changes nothing.
  intf->handleInitialized();
  EXPECT_THAT(changes.take(), ElementsAre("groupStatus dynamicGroup", "querierStatus"));
}

TEST_F(Model, EveryFilterModeButIncludeReadsAsExclude) {
  auto const source = sourceFactory(low);
  // Both values are cast from plain numbers, and both must read as "exclude" rather than raise an
  // error.
  for (std::uint32_t const mode : {0, 2}) {
    source->filterModeIs(Gmp::Glarn::FilterMode{mode});
    EXPECT_EQ(source->filterModeString(), "exclude");
  }
}

} // namespace
} // namespace Routing::Mld
