// SPDX-License-Identifier: Apache-2.0
// A host that knows the model only by name: this file includes none of its headers.

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <L3/VrfName.h>
#include <Zet/GenericValue.h>

#include <gmock/gmock.h>

#include <array>
#include <cstddef>
#include <new>

namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;
using Zet::Generic;
using Zet::unwrap;
using Zet::wrap;

// Looks a type up in the registry under the model's namespace, which is the sole way these tests
// reach it. An unknown name raises, and the table of mistakes below relies on that.
Zet::ZetType const& type(std::string const& name) { return Zet::typeNode("Routing::Mld::" + name); }
// Fits types whose constructor takes a single Zet::Name. The "n" given here comes back later as
// the first part of fullName, in "n/configIntf/ethernet1". With isConst set, the result refuses
// changes.
Generic named(std::string const& typeName, bool isConst = false) {
  return type(typeName).construct({wrap(Zet::Name("n"))}, isConst);
}
Generic address(char const* text) { return wrap(Bexa::Ip6Addr(text)); }

// Writes down each change that it hears, so that a test can compare the whole sequence and thereby
// also prove that nothing else was announced.
struct Changes : Zet::GenericIf::NotifieeConst {
  // Left without a notifier, for the tests that pass it to a type's hook instead of binding it
  // directly.
  Changes() = default;
  explicit Changes(Generic const& object) { notifierIs(object); }

  // A plain attribute arrives with a null key and is noted as "259"; a change in a collection
  // carries the key and is noted as "258 ethernet1".
  void onAttribute(Zet::Attribute const& attribute, Generic const& key) override {
    heard.push_back(
        fmt::format("{}{}{}", attribute.id, key ? " " : "", key ? key->strRep().str() : ""));
  }

  std::vector<std::string> heard;
};

class Reflection : public testing::Test {
protected:
  Generic eth1 = wrap(Bexa::IntfId("ethernet1"));
  Generic red = wrap(L3::VrfName("red"));
  Generic root = named("IntfConfig");
  // The initializer uses root and eth1, so it must stay below both. The result of set is the new
  // member itself, which the tests then share with root's collection.
  Generic intf = root->set("configIntf", {eth1});
};

TEST_F(Reflection, ReachesValuesAndChildrenByNameOrIdentifier) {
  // Bound before the first change, so that the list at the end is complete.
  Changes const changes(intf);
  // Setting a plain value yields null, unlike setting a child or a member, which yields the
  // object. The next line sets the same value by name, and as nothing changes by it, 259 is heard
  // just once.
  EXPECT_EQ(intf->set(259, {wrap(true)}), nullptr);
  intf->set("enabled", {wrap(true)});
  EXPECT_TRUE(unwrap<bool>(intf->get("enabled")));

  // Reading a child does not make it: it stays null until set is called with the constructor's
  // arguments.
  EXPECT_EQ(intf->get("querierConfig"), nullptr);
  Generic const querier = intf->set("querierConfig", {wrap(Zet::Name("q"))});
  // The attribute is an alias, so writing 5 to it changes robustness to 5. The
  // lastListenerQueryCount that takes its default from there keeps its own 2, as the two reads
  // below show.
  querier->set("lastListenerQueryCountDefault", {wrap(5U)});
  querier->set("querierVersion", {type("MldVersion").parse("version1")});
  EXPECT_EQ(unwrap<std::uint32_t>(querier->get("robustness")), 5);
  EXPECT_EQ(unwrap<std::uint32_t>(querier->get("lastListenerQueryCount")), 2);
  // Deleting a child hands it back, still readable with the values that it had.
  EXPECT_EQ(intf->del("querierConfig")->get("querierVersion")->strRep(), "version1");
  // The two entries of 263 are the making and the deleting of the child. What was set on the child
  // itself is not announced by its parent.
  EXPECT_THAT(changes.heard, ElementsAre("259", "263", "263"));
}

TEST_F(Reflection, ReachesWhatEveryEntityInherits) {
  EXPECT_EQ(unwrap<Zet::Name>(intf->get("fullName")), "n/configIntf/ethernet1");
  EXPECT_EQ(intf->get("parent")->strRep(), "Routing::Mld::IntfConfig('n')");
  // Two handles cannot be compared directly for being the same object, so equal hashes stand for
  // that here and in the tests below.
  EXPECT_EQ(root->iterator("entity").value()->hash(), intf->hash());
  // Within its root an entity is keyed by its path without the root's own name:
  // "configIntf/ethernet1", not "n/configIntf/ethernet1".
  EXPECT_TRUE(root->contains("entity", wrap(Zet::String("configIntf/ethernet1"))));
  // Taking the parent away removes the entity from the root's collection as well, so the count
  // falls from 1 to 0.
  intf->set("parent", {nullptr});
  EXPECT_EQ(root->count("entity"), 0);

  bool notHandled = false;
  Zet::ZetType const& own = root->type();
  // Calls the type's own hook with an attribute that it inherits. The hook does not serve it, and
  // reports so through the flag instead of raising.
  own.genericIfAttributeOp(root->voidPtrIs(own), false,
                           {&own.attribute("name"), Zet::AttributeOp::get}, {}, {}, &notHandled);
  EXPECT_TRUE(notHandled);
}

TEST_F(Reflection, ReachesEachKindOfCollection) {
  Generic const view = type("VrfIntfConfig").construct({red});
  view->set("configIntf", {intf});
  // What is reached through a reference is const, although intf, the handle that was put in,
  // allows changes.
  EXPECT_TRUE(view->get("configIntf", eth1)->isConst());
  EXPECT_TRUE(view->iterator("configIntf").value()->isConst());
  EXPECT_THROW(view->set("configIntf", {nullptr}), Zet::RangeException);

  // Bound after the fixture made ethernet1, so the making is not in the list, just the one
  // deletion.
  Changes const changes(root);
  std::uint32_t const version = root->version("configIntf");
  EXPECT_TRUE(root->contains("configIntf", eth1));
  // The first deletion returns the removed member. The second finds nothing, returns null and
  // announces nothing, so one entry is expected below.
  EXPECT_EQ(root->del("configIntf", eth1)->hash(), intf->hash());
  EXPECT_EQ(root->del("configIntf", eth1), nullptr);
  EXPECT_EQ(root->count("configIntf"), 0);
  // The version read before the deletion must differ now; that is how a holder of the number can
  // tell that the collection has changed.
  EXPECT_NE(root->version("configIntf"), version);
  EXPECT_THAT(changes.heard, ElementsAre("258 ethernet1"));

  // The StaticGroupConfig is a temporary that goes at the end of this statement, while the member
  // taken from it stays usable through its own handle.
  Generic const group = named("StaticGroupConfig")->set("sourceByGroup", {address("ff05::1")});
  group->setAt("sourceAddr", address("::1"), wrap(true));
  // Reading a key that is not there gives false rather than an error, and deleting a key gives
  // back the value that stood under it.
  EXPECT_FALSE(unwrap<bool>(group->get("sourceAddr", address("::2"))));
  EXPECT_TRUE(unwrap<bool>(group->del("sourceAddr", address("::1"))));
}

TEST_F(Reflection, AnIteratorStartsAtAnExactKeyAndSurvivesChanges) {
  Generic groups = named("StaticGroupConfig");
  for (char const* const text : {"::5", "::1", "::3", "::7"}) {
    groups->set("sourceByGroup", {address(text)});
  }
  // A start key that is absent gives an iterator at the end, not one at the next larger key.
  // Stepping it further leaves it at the end, with a null key and a null value.
  auto absent = groups->iterator("sourceByGroup", address("::2"));
  EXPECT_FALSE(absent || (++absent).key() || absent.value());

  // The keys are ::1, ::3, ::5 and ::7. With the iterator on ::3, both ::3 and ::5 are deleted: it
  // still gives the member that it stood on, then steps over the missing ::5 to ::7, and then
  // ends.
  auto at = groups->iterator("sourceByGroup", address("::3"));
  groups->del("sourceByGroup", address("::3"));
  groups->del("sourceByGroup", address("::5"));
  // Drops the test's last handle on the collection, so from here on the iterator alone has to keep
  // it alive.
  groups = nullptr;
  EXPECT_EQ(at.value()->get("groupAddr")->strRep(), "::3");
  EXPECT_EQ((++at).key()->strRep(), "::7");
  EXPECT_FALSE(++at);
}

TEST_F(Reflection, AnIteratorYieldsWhatStandsUnderItsKeyNow) {
  Generic const group = named("StaticGroupConfig")->set("sourceByGroup", {address("ff05::1")});
  group->setAt("sourceAddr", address("::1"), wrap(false));
  // The value is looked up when it is asked for, not when the iterator is made, so the later
  // change from false to true is seen.
  auto const values = group->iterator("sourceAddr");
  group->setAt("sourceAddr", address("::1"), wrap(true));
  EXPECT_TRUE(unwrap<bool>(values.value()));

  Generic const view = type("VrfIntfConfig").construct({red});
  view->set("configIntf", {intf});
  auto const references = view->iterator("configIntf");
  // Another object with the same key. Setting it replaces the reference under ethernet1, and the
  // iterator made earlier yields the new one.
  Generic const other = named("IntfConfig")->set("configIntf", {eth1});
  view->set("configIntf", {other});
  EXPECT_EQ(references.value()->hash(), other->hash());
}

TEST_F(Reflection, AReactorFromTheHookHearsItsOwnObjectInThatObjectsType) {
  Changes unbound;
  Changes elsewhere(root);
  // Makes a reactor through the hook of the object's type, binds it and then registers it. The
  // caller keeps the result for as long as it wants to hear changes.
  auto const hooked = [](Generic const& object, Changes& generic) {
    auto reactor = object->type().genericIfNotifiee(&generic);
    reactor->notifierIs(unwrap<Zet::Ptr<Zet::PtrInterface const>>(object));
    reactor->isRegisteredNotifieeIs(true);
    return reactor;
  };
  Generic const group = named("StaticGroupConfig");
  auto const first = hooked(group, unbound);
  auto const second = hooked(group, elsewhere);
  group->set("sourceByGroup", {address("ff05::1")});
  // A change on root, which just one of the two is bound to. So elsewhere hears its own notifier
  // and the group, while unbound hears the group alone.
  root->set("configIntf", {wrap(Bexa::IntfId("ethernet2"))});
  EXPECT_THAT(unbound.heard, ElementsAre("258 ff05::1"));
  EXPECT_THAT(elsewhere.heard, ElementsAre("258 ff05::1", "258 ethernet2"));
}

TEST_F(Reflection, AGenericReactorMayGoBeforeTheReactorsMadeForIt) {
  Generic const group = named("StaticGroupConfig");
  auto const hook = group->type().genericIfNotifiee;
  // The generic reactor is built inside an array of the test's own, so that its bytes can be
  // overwritten after it is destroyed. A late use of it would then meet 0xff bytes and not a
  // leftover that still happens to work.
  alignas(Changes) std::array<std::byte, sizeof(Changes)> storage{};
  auto* const generic = new (storage.data()) Changes;
  hook(generic); // Made and gone at once.
  auto const made = hook(generic);
  made->notifierIs(unwrap<Zet::Ptr<Zet::PtrInterface const>>(group));
  made->isRegisteredNotifieeIs(true);
  // Placement new needs an explicit destructor call. The reactor made for it stays registered and
  // has to notice that its generic is gone.
  generic->~Changes();
  storage.fill(std::byte{0xff}); // As the heap would overwrite it in time.
  // Reaches the reactor that is still registered. The set must complete without a call into the
  // overwritten bytes.
  group->set("sourceByGroup", {address("ff05::1")});
  EXPECT_TRUE(group->contains("sourceByGroup", address("ff05::1")));
}

TEST_F(Reflection, CallsAnOperationUnlessTheObjectIsConst) {
  Generic const status =
      type("IntfStatusByVrf").construct()->set("intfStatus", {red})->set("intf", {eth1});
  // The child is removed so that the operation has an effect to see: it is still absent after the
  // three refused calls, and present again after the one that succeeds.
  status->del("querierStatus");
  // Unwrapping to a pointer to const and wrapping it again gives a second handle on the same
  // object that allows no changes, while status still does.
  Generic const readOnly = wrap(unwrap<Zet::Ptr<Zet::PtrInterface const>>(status));
  EXPECT_THROW(readOnly->call("handleInitialized"), Zet::TypeException);
  EXPECT_THROW(status->call("handleInitialized", {red}), Zet::TypeException);
  EXPECT_THROW(status->get("handleInitialized"), Zet::OpNotSupportedException);
  EXPECT_FALSE(status->get("querierStatus"));
  EXPECT_EQ(status->call("handleInitialized"), nullptr);
  EXPECT_TRUE(readOnly->get("querierStatus")->isConst());
}

TEST_F(Reflection, AGenericReactorMayDestroyItselfAndRaise) {
  struct Once : Zet::GenericReactor {
    // After the reset the object no longer exists, so the throw that follows must not use a
    // member. The notifier in turn has to cope with a reactor that vanishes and raises during its
    // call.
    void onRawAttribute(Zet::AttributeId, void const*) override {
      self.reset();
      throw std::runtime_error("gone");
    }
    // The object owns itself, so it must be made with new and must not be deleted from elsewhere.
    std::unique_ptr<Once> self{this};
  };
  (new Once)->notifierIs(intf);
  EXPECT_THROW(intf->set("enabled", {wrap(true)}), std::runtime_error);
  // The reactor is gone by now, so the same attribute can be set again without an exception.
  intf->set("enabled", {wrap(false)});
}

TEST_F(Reflection, AMistakeSaysWhatIsWrongAndChangesNothing) {
  // Both watchers are bound before any mistake is made, and both lists must still be empty at the
  // end.
  Changes const ofRoot(root);
  Changes const ofIntf(intf);
  Generic const readOnly = wrap(unwrap<Zet::Ptr<Zet::PtrInterface const>>(root));
  // An operation on an attribute of Source, which is later applied to a ConfigIntf to show that
  // the object's type is checked.
  Zet::AttributeOp const foreign{&type("Source").attribute("expiryTime"), Zet::AttributeOp::get};
  // One above the largest identifier in use, 264 with the rows in the catalogue, so it stays
  // unknown when the type gains rows.
  Zet::AttributeId const unused =
      std::ranges::max(type("ConfigIntf").attributes, {}, &Zet::Attribute::id).id + 1;
  // Each call is paired with the end of its message. They are kept as functions so that each runs
  // on its own, inside the matcher that expects it to raise.
  std::pair<std::function<void()>, std::string> const mistakes[] = {
      {[&] { type("Nothing"); }, "no type is registered as 'Routing::Mld::Nothing'"},
      {[&] { type("StaticConfig").construct(); }, "StaticConfig cannot be constructed by name"},
      {[&] { type("ConfigIntf").construct(); }, "ConfigIntf takes 1 argument(s), not 0"},
      {[&] { type("ConfigIntf").construct({red}); },
       "argument intfId of Routing::Mld::ConfigIntf must be Bexa::IntfId, not L3::VrfName"},
      {[&] { type("ConfigIntf").parse("x"); }, "an object cannot be read from the text 'x'"},
      {[&] { type("GroupType").parse("x"); }, "GroupType has no enumerator named 'x'"},
      {[&] { intf->get("Enabled"); }, "ConfigIntf has no attribute named 'Enabled'"},
      {[&] { intf->get(unused); },
       fmt::format("ConfigIntf has no attribute with identifier {}", unused)},
      {[&] { intf->set("enabled", {wrap(1U)}); }, "ConfigIntf::enabled must be bool, not U32"},
      {[&] { intf->set("enabled", {nullptr}); }, "ConfigIntf::enabled must be bool, not null"},
      {[&] { intf->set("enabled"); }, "ConfigIntf::enabled takes 1 argument(s), not 0"},
      {[&] { intf->setAt("enabled", eth1, wrap(true)); }, "ConfigIntf::enabled takes no key"},
      {[&] { intf->set("staticConfig", {red}); }, "staticConfig takes 0 argument(s), not 1"},
      {[&] { intf->set("intfId", {eth1}); }, "ConfigIntf::intfId does not support set"},
      {[&] { intf->del("enabled"); }, "ConfigIntf::enabled does not support del"},
      {[&] { intf->count("staticConfig"); }, "ConfigIntf::staticConfig does not support count"},
      {[&] { intf->iterator("enabled"); }, "ConfigIntf::enabled is not a collection"},
      {[&] { intf->set("parent", {readOnly}); },
       "expected Zet::Entity, not const Routing::Mld::IntfConfig"},
      {[&] { intf->apply(foreign); },
       "expected Routing::Mld::Source, not Routing::Mld::ConfigIntf"},
      {[&] { root->call("configIntf"); }, "IntfConfig::configIntf does not support call"},
      {[&] { root->del("configIntf", red); }, "configIntf must be Bexa::IntfId, not L3::VrfName"},
      {[&] { root->iterator("configIntf", {}); }, "configIntf must be Bexa::IntfId, not null"},
      {[&] { readOnly->del("configIntf", eth1); }, "configIntf would change a const value"},
      {[&] { readOnly->get("configIntf", eth1)->set("enabled", {wrap(true)}); },
       "enabled would change a const value"},
      {[&] { readOnly->iterator("configIntf").value()->set("staticConfig"); },
       "staticConfig would change a const value"},
      {[&] { named("QuerierConfig", true)->set("robustness", {wrap(1U)}); },
       "robustness would change a const value"},
      {[&] { unwrap<double>(red); }, "expected double, not L3::VrfName"},
      {[&] { wrap(1.0)->hash(); }, "double is not hashable"},
      {[&] { Changes{red}; }, "L3::VrfName announces no changes"},
  };
  for (auto const& [mistake, text] : mistakes) {
    // Comparing the end alone lets an entry leave out the qualifiers at the front, as in
    // "ConfigIntf takes 1 argument(s), not 0".
    EXPECT_THAT(mistake, ThrowsMessage<Zet::Exception>(testing::EndsWith(text)));
  }
  EXPECT_TRUE(ofRoot.heard.empty() && ofIntf.heard.empty());
}

TEST(Registry, HoldsATypeForTheLifeOfItsRegistrationAndOnlyOneOfAName) {
  // Two descriptors with one name at two addresses, so the lookup below can show by address which
  // of them the registry holds.
  Zet::ZetType const first{.name = "Host::Type"};
  Zet::ZetType const second{.name = "Host::Type"};
  {
    // The name is taken for the length of this block. The refused second type must not displace
    // the first, and once the block ends the lookup raises.
    Zet::TypeRegistration const registration{&first};
    EXPECT_THAT([&] { Zet::typeNodeIs(second); }, ThrowsMessage<Zet::NameInUseException>(StrEq(
                                                      "another type is registered as Host::Type")));
    EXPECT_EQ(&Zet::typeNode("Host::Type"), &first);
  }
  EXPECT_THROW(Zet::typeNode("Host::Type"), Zet::RangeException);
}

} // namespace
