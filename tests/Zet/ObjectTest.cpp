// SPDX-License-Identifier: Apache-2.0
#include <Zet/Clock.h>
#include <Zet/Object.h>
#include <Zet/Reflection.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/Seed.h>
#include <support/TableDir.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StrEq;
using testing::ThrowsMessage;
using Zet::allocate;
using Zet::Ptr;

// Exercises reference-counted objects: how reactors hear about changes to their notifier, what
// happens when its last reference goes, how arenas hold objects, and whether counts stay exact
// across threads. Port is the usual notifier. Its attribute rows tie each field to a handler, and
// its setters go through those rows. Watchers append every call to a log that the Reactors fixture
// empties with heard(), so a test compares whole sequences of calls. Counts of live objects by
// type show when something is really destroyed.
class Cable final : public Zet::Object<Cable> {
public:
  // Shared by the whole process, so a test that sets it must clear it again before it ends.
  static inline bool outOfStock = false;
  static void* operator new(std::size_t size, std::nothrow_t const& tag) noexcept {
    return outOfStock ? nullptr : ::operator new(size, tag);
  }

  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows<> attributes{};
};

class Port final : public Zet::Object<Port> {
public:
  // The handlers do nothing by default, so a reactor overrides just those it cares about.
  class NotifieeConst : public Zet::Reactor<Port> {
  public:
    virtual void onSpeed() {}
    virtual void onCable() {}
  };

  void speedIs(std::uint32_t value) { set<"speed">(value); }
  std::uint32_t speed() const { return speed_; }
  Ptr<Cable> cable() const { return cable_; }
  void cableIs() { getOrCreate<"cable">(); }

private:
  std::uint32_t speed_ = 0;
  Ptr<Cable> cable_;

public:
  static Zet::ZetType const _zetType;
  // The numbers are the attribute ids that handleNotification receives, which Untyped writes to
  // the log.
  static constexpr Zet::Rows attributes{
      Zet::Value{"speed", 130, &Port::speed_, &NotifieeConst::onSpeed},
      Zet::Child{"cable", 131, &Port::cable_, &NotifieeConst::onCable},
  };
};

// Defined here because describe needs the complete class. With constinit the descriptor must be a
// constant, so it is ready before any dynamic initialisation.
constinit Zet::ZetType const Cable::_zetType = Zet::describe<Cable>();
constinit Zet::ZetType const Port::_zetType = Zet::describe<Port>();

using Log = std::vector<std::string>;

/// Logs each call under its name, then runs its action.
struct Watcher : Port::NotifieeConst {
  // Being weak is set before binding, so that the binding takes no strong reference, and hearing
  // first is set before registering. The log is held by reference and must outlive the watcher.
  Watcher(std::string name, Log& log, Ptr<Port> const& port, bool first = false)
      : name(std::move(name)), log(log) {
    isWeakReferenceIs(true);
    hearsFirstIs(first);
    notifierIs(port);
    isRegisteredNotifieeIs(true);
  }

  void onSpeed() override { handle(""); }
  void onCable() override { handle(" cable"); }
  void onZeroReferences() override { handle(" end"); }
  // Bypasses handle(), because running the action again would just raise again.
  void onNotificationException() override { log.push_back(name + " failed"); }

  void handle(char const* event) {
    log.push_back(name + event);
    // A copy, because the action may destroy this reactor.
    std::function<void()>{action}();
  }

  std::string name;
  Log& log;
  // Does nothing rather than being empty, since calling an empty std::function throws.
  std::function<void()> action = [] {};
};

class Reactors : public testing::Test {
protected:
  Log heard() { return std::exchange(log, {}); }
  // Adds one because setting the value the port already has notifies nobody.
  Log change() {
    port->speedIs(port->speed() + 1);
    return heard();
  }
  static std::int64_t ports() { return Zet::AllocTrackTypeInfo::of<Port>().live(); }

  // Declared first and so destroyed last, because the reactors below write to it for as long as
  // they live.
  Log log;
  Ptr<Port> port = allocate<Port>();
  // The three reactors register in the order of declaration and differ in ownership: a is a plain
  // member, b is reference-counted and c has a single owner. Tests rely on this when reactors
  // destroy themselves.
  Watcher a{"a", log, port};
  Ptr<Watcher> b = allocate<Watcher>("b", log, port);
  std::unique_ptr<Watcher> c = std::make_unique<Watcher>("c", log, port);
};

TEST_F(Reactors, HearInOrderOfRegistrationWhileRegisteredAndActive) {
  // Registering twice must neither move a nor make it hear twice.
  a.isRegisteredNotifieeIs(true);
  EXPECT_THAT(change(), ElementsAre("a", "b", "c"));
  a.isRegisteredNotifieeIs(false);
  b->hasNotificationActiveIs(false);
  EXPECT_THAT(change(), ElementsAre("c"));
  b->hasNotificationActiveIs(true);
  a.isRegisteredNotifieeIs(true);
  // Coming back costs a reactor its place, whether it was inactive or unregistered: b returned
  // behind c, and then a behind b.
  EXPECT_THAT(change(), ElementsAre("c", "b", "a"));
  port->hasNotificationActiveIs(false);
  EXPECT_THAT(change(), IsEmpty());
}

TEST_F(Reactors, MoveWithTheirNotifierAndTakeAnotherTypeForNull) {
  auto const other = allocate<Port>();
  a.notifierIs(other);
  b->notifierIs(allocate<Cable>());
  // A watcher of ports cannot watch a cable, so it ends up with no notifier instead of an error.
  EXPECT_EQ(b->notifier(), nullptr);
  EXPECT_THAT(change(), ElementsAre("c"));
  other->speedIs(1);
  EXPECT_THAT(heard(), ElementsAre("a"));
}

TEST_F(Reactors, OnlyAStrongOneKeepsItsNotifierAlive) {
  a.isWeakReferenceIs(false);
  c->isRegisteredNotifieeIs(false);
  port = nullptr;
  // The strong reference held by a is the last one left.
  EXPECT_EQ(ports(), 1);
  a.notifierIs(nullptr);
  EXPECT_EQ(ports(), 0);
  // By now a is unbound and c unregistered, so neither hears the end, yet c still has its notifier
  // cleared below.
  EXPECT_THAT(heard(), ElementsAre("b end"));
  EXPECT_EQ(b->notifier(), nullptr);
  EXPECT_EQ(c->notifier(), nullptr);
  c->isRegisteredNotifieeIs(true);
}

/// Hears every change as an attribute: either it has no handlers of the notifier's type, or it
/// hears objects of any type.
template <class Base>
struct Untyped : Base {
  Untyped(Log& log, Ptr<Port> const& port) : log(log) {
    this->notifierIs(port);
    this->isRegisteredNotifieeIs(true);
  }
  // The fallback for changes that no typed handler takes.
  void handleNotification(Zet::AttributeId attribute, void const*) override {
    log.push_back(std::to_string(attribute));
  }
  Log& log;
};

/// Bound while it is still a `Watcher`, before its own handler exists.
struct Renamed : Watcher {
  Renamed(Log& log, Ptr<Port> const& port) : Watcher("?", log, port) {}
  // Overrides only the speed handler. A cable change still reaches the one in Watcher, which logs
  // the name "?".
  void onSpeed() override { log.push_back("renamed"); }
};

TEST_F(Reactors, EachHearsThroughItsOwnHandlerOrElseAsAnAttribute) {
  b = nullptr, c.reset();
  Untyped<Zet::Reactor<Port>> const ofTheType(log, port);
  Untyped<Zet::PtrInterface::NotifieeConst> const ofAnyType(log, port);
  Renamed const renamed(log, port);
  EXPECT_THAT(change(), ElementsAre("a", "130", "130", "renamed"));
  port->cableIs();
  EXPECT_THAT(heard(), ElementsAre("a cable", "131", "131", "? cable"));
}

TEST_F(Reactors, MayDestroyThemselvesAndEachOther) {
  Watcher const d("d", log, port);
  auto e = std::make_unique<Watcher>("e", log, port);
  b->action = [&] { b = nullptr; };
  // Destroys both the reactor being called and the next in line, yet d behind them must still
  // hear.
  c->action = [&] { c.reset(), e.reset(); };
  EXPECT_THAT(change(), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(change(), ElementsAre("a", "d"));
}

TEST_F(Reactors, OneThatRegistersDuringAChangeHearsOnlyTheNext) {
  std::unique_ptr<Watcher> late;
  b->action = [&] {
    // Having heard already, a moves to the end of the list, where the change in progress must not
    // reach it a second time.
    a.isRegisteredNotifieeIs(false);
    a.isRegisteredNotifieeIs(true);
    late = std::make_unique<Watcher>("late", log, port);
  };
  EXPECT_THAT(change(), ElementsAre("a", "b", "c"));
  // Its action would otherwise move a and replace late again during the next change.
  b = nullptr;
  EXPECT_THAT(change(), ElementsAre("c", "a", "late"));
}

TEST_F(Reactors, MayChangeTheirNotifier) {
  b->action = [&] {
    a.isRegisteredNotifieeIs(false);
    port->speedIs(7);
  };
  // The first b sets 7, which notifies b and c before the outer change goes on to c. The inner b
  // sets 7 again, but an equal value is no change, so the recursion ends there.
  EXPECT_THAT(change(), ElementsAre("a", "b", "b", "c", "c"));
  EXPECT_EQ(port->speed(), 7);
}

TEST_F(Reactors, MayReleaseTheirNotifier) {
  a.action = [&] { port = nullptr; };
  // The port outlives the change that is under way: b and c still hear it, and only then does the
  // end begin.
  EXPECT_THAT(change(), ElementsAre("a", "b", "c", "a end", "b end", "c end"));
  EXPECT_EQ(ports(), 0);
}

TEST_F(Reactors, AllHearAChangeBeforeTheFirstExceptionReachesTheCaller) {
  Testing::LogCapture const capture;
  Watcher const d("d", log, port);
  a.action = [&] {
    a.isRegisteredNotifieeIs(false);
    throw std::runtime_error("first");
  };
  b->action = [&] {
    // Gives up the only outside reference, yet "b failed" is still logged, so a counted reactor is
    // kept alive during its call.
    b = nullptr;
    throw std::runtime_error("second");
  };
  c->action = [&] {
    // Nothing keeps c alive after this, so it hears nothing of its own failure.
    c.reset();
    throw std::runtime_error("third");
  };
  EXPECT_THAT([&] { port->speedIs(5); }, ThrowsMessage<std::runtime_error>(StrEq("first")));
  EXPECT_THAT(heard(), ElementsAre("a", "a failed", "b", "b failed", "c", "d"));
  EXPECT_EQ(port->speed(), 5);
  // The caller gets only the first exception, so the later ones must turn up in the log.
  EXPECT_TRUE(capture.contains("second") && capture.contains("third"));
  EXPECT_THAT(change(), ElementsAre("d"));
}

TEST_F(Reactors, OneThatTakesThePlaceOfOneThatRaisedHearsNothingOfItsFailure) {
  Testing::LogCapture const capture;
  std::optional<Watcher> d(std::in_place, "d", log, port);
  d->action = [&] {
    d.emplace("d2", log, port); // Where the first stood, so that its address says nothing.
    throw std::runtime_error("gone");
  };
  EXPECT_THROW(change(), std::runtime_error);
  // The exception left change() before it could empty the log, so the calls are still here. The
  // newcomer d2 hears neither the change nor the failure.
  EXPECT_THAT(heard(), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(change(), ElementsAre("a", "b", "c", "d2"));
}

TEST_F(Reactors, AnyNumberMayLeaveInAnyOrderWhileTheOthersHearAndComeBackAtTheEnd) {
  std::mt19937 random(Testing::seed());
  // A port of its own, so that the fixture's three reactors stay out of the log.
  auto const other = allocate<Port>();
  enum Way { unregistered, unbound, inactive, destroyed };
  std::vector<std::unique_ptr<Watcher>> watchers;
  std::vector<std::string> order;
  // The first few hear first, wherever their coming back puts them in the list.
  auto const hearsFirst = [](std::string const& name) { return std::stoul(name) < 30; };
  auto const makeWatcher = [&](std::string const& name) {
    return std::make_unique<Watcher>(name, log, other, hearsFirst(name));
  };
  // The model of the expected order: names below 30 first, then the rest, each group in the order
  // in which its members last registered.
  auto const hearingOrder = [&] {
    std::vector<std::string> names;
    std::ranges::copy_if(order, std::back_inserter(names), hearsFirst);
    std::ranges::remove_copy_if(order, std::back_inserter(names), hearsFirst);
    return names;
  };
  for (int id = 0; id < 300; ++id) {
    order.push_back(std::to_string(id));
    watchers.push_back(makeWatcher(order.back()));
  }
  auto const change = [&] {
    other->speedIs(other->speed() + 1);
    return heard();
  };
  // Takes a watcher away in one of the ways, or brings it back by the same way.
  auto const turn = [&](std::string const& name, Way way, bool back) {
    auto& watcher = watchers[std::stoul(name)];
    switch (way) {
    case unregistered:
      return watcher->isRegisteredNotifieeIs(back);
    case unbound:
      return watcher->notifierIs(back ? other : nullptr);
    case inactive:
      return watcher->hasNotificationActiveIs(back);
    case destroyed:
      // A new watcher registers in its constructor and so joins at the end, as in the other ways
      // of coming back.
      return back ? void(watcher = makeWatcher(name)) : watcher.reset();
    }
  };

  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> leaving = order;
    std::ranges::shuffle(leaving, random);
    std::string const actor = leaving.back();
    // The new size is always below the old one, which cuts off the actor at the back. The actor
    // therefore never leaves, and order never becomes empty.
    leaving.resize(random() % leaving.size());
    std::map<std::string, Way> ways;
    for (std::string const& name : leaving)
      ways[name] = static_cast<Way>(random() % 4);
    watchers[std::stoul(actor)]->action = [&] {
      for (std::string const& name : leaving)
        turn(name, ways[name], false);
    };
    std::vector<std::string> expected;
    bool actorHeard = false;
    for (std::string const& name : hearingOrder()) {
      // Up to and including the actor everyone hears, and after it only those that stay. With the
      // order 3, 1, 2, the actor 1 and both others leaving, 3 and 1 are expected.
      if (!actorHeard || !ways.contains(name))
        expected.push_back(name);
      actorHeard = actorHeard || name == actor;
    }
    ASSERT_EQ(change(), expected) << "round " << round;
    // The action refers to variables of this round and must not outlive them.
    watchers[std::stoul(actor)]->action = [] {};
    std::erase_if(order, [&](std::string const& name) { return ways.contains(name); });
    ASSERT_EQ(change(), hearingOrder()) << "round " << round;

    std::ranges::shuffle(leaving, random);
    // The extra one lets all of them return and avoids a division by zero when nobody left. Those
    // not chosen stay away for good.
    leaving.resize(random() % (leaving.size() + 1));
    for (std::string const& name : leaving) {
      turn(name, ways[name], true);
      // Returning watchers go to the back of the model just as they do in the port's list.
      order.push_back(name);
    }
    ASSERT_EQ(change(), hearingOrder()) << "round " << round;
  }
}

TEST_F(Reactors, AtTheEndMayTakeAReferenceAndWhatTheyRaiseIsLogged) {
  Testing::LogCapture const capture;
  port->cableIs();
  c.reset();
  heard();
  // Reads the port while it is ending, so the message tells whether its cable was still there.
  a.action = [&] { throw std::runtime_error(a.notifier()->cable() ? "whole" : "emptied"); };
  port = nullptr;
  // The end is announced while the port is whole. Then its cable is cleared, which is heard as a
  // change. A failure at either stage stops neither the other reactors nor the destruction.
  EXPECT_THAT(heard(), ElementsAre("a end", "a failed", "b end", "a cable", "a failed", "b cable"));
  EXPECT_TRUE(capture.contains("whole") && capture.contains("emptied"));
  EXPECT_EQ(ports(), 0);
}

TEST_F(Reactors, AReferenceKeptAtTheEndKeepsTheObjectWhole) {
  port->cableIs();
  Ptr<Port const> kept;
  a.action = [&] { kept = a.notifier(); };
  port = nullptr;
  // Without this, the second end of the port below would store a new reference in kept and revive
  // it again.
  a.action = [] {};
  ASSERT_EQ(ports(), 1);
  EXPECT_TRUE(kept->cable());
  kept = nullptr;
  EXPECT_EQ(ports(), 0);
}

TEST_F(Reactors, HearNothingOfAChildThatCannotBeAllocated) {
  Cable::outOfStock = true;
  EXPECT_THAT([&] { port->cableIs(); }, ThrowsMessage<Zet::RangeException>(StrEq("null ValidPtr")));
  // The expectation above is not fatal, so this line is reached even if it fails.
  Cable::outOfStock = false;
  EXPECT_THAT(heard(), IsEmpty());
  EXPECT_EQ(Zet::AllocTrackTypeInfo::of<Cable>().live(), 0);
}

TEST(Ptr, CountsAreExactAcrossThreadsWhileTheSwitchIsOn) {
  Zet::VFPtrInterface::enableThreadSafePointers = true;
  auto const port = allocate<Port>();
  std::vector<std::vector<Ptr<Port>>> copies(4);
  {
    // The threads join when this block ends, so the count is read and the switch turned off with
    // no copying under way.
    std::vector<std::jthread> threads;
    threads.reserve(copies.size());
    for (auto& own : copies) {
      threads.emplace_back([&] { own.assign(200'000, port); });
    }
  }
  // Four threads with 200'000 copies each, plus port itself.
  EXPECT_EQ(port->references(), 800'001);
  Zet::VFPtrInterface::enableThreadSafePointers = false;
}

std::int64_t livePortsAndCables() {
  return Zet::AllocTrackTypeInfo::of<Port>().live() + Zet::AllocTrackTypeInfo::of<Cable>().live();
}

/// A numbered socket of a rack.
class Socket final : public Zet::Object<Socket> {
public:
  // The rack passes the number on when it creates a socket, so the key and the socket agree.
  explicit Socket(std::uint32_t number) : number_(number) {}

private:
  std::uint32_t number_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{Zet::Key{"number", 130, &Socket::number_}};
};

class Rack final : public Zet::Object<Rack> {
public:
  using SocketMap = Zet::HashMap<std::uint32_t, Ptr<Socket>>;

  SocketMap const& socket() const { return socket_; }
  // Returns the socket already there or creates one, so asking again for the same number is
  // harmless.
  Ptr<Socket> socketIs(std::uint32_t number) { return getOrCreate<"socket">(number); }
  Ptr<Socket> socketDel(std::uint32_t number) { return remove<"socket">(number); }

private:
  SocketMap socket_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::InstantiatingCollection{"socket", 130, &Rack::socket_},
  };
};

constinit Zet::ZetType const Socket::_zetType = Zet::describe<Socket>();
constinit Zet::ZetType const Rack::_zetType = Zet::describe<Rack>();

TEST(Arena, ObjectsInAnArenaOutliveItsHandleUntilTheirLastReferenceGoes) {
  Ptr<Port> kept;
  std::vector<Ptr<Port>> others;
  {
    Zet::Arena::Handle const arena;
    kept = Zet::allocateIn<Port>(*arena);
    // Enough to fill several of the arena's blocks.
    for (int made = 0; made < 100'000; ++made)
      others.push_back(Zet::allocateIn<Port>(*arena));
  }
  // A child goes where its owner is, even once the handle has gone.
  kept->cableIs();
  EXPECT_EQ(kept->cable()->arena(), kept->arena());
  others.clear();
  // The kept port and its cable.
  ASSERT_EQ(livePortsAndCables(), 2);
  // Writes to the port after its neighbours are gone, which needs the arena's memory to be still
  // there.
  kept->speedIs(7);
  EXPECT_EQ(kept->speed(), 7U);
  kept = nullptr;
  EXPECT_EQ(livePortsAndCables(), 0);
}

TEST(Arena, HoldsTheMembersAndEntriesOfItsObjectsAndNothingElse) {
  auto const onHeap = allocate<Rack>();
  Ptr<Rack> rack;
  Ptr<Port> madeMeanwhile;
  {
    Zet::Arena::Handle const arena;
    rack = Zet::allocateIn<Rack>(*arena);
    rack->socketIs(1);
    // Being made while an arena exists must not place an object in it. Only allocateIn or an owner
    // in the arena does that.
    madeMeanwhile = allocate<Port>();
    onHeap->socketIs(1);
  }
  ASSERT_TRUE(rack->arena());
  EXPECT_EQ(rack->socketIs(1)->arena(), rack->arena());
  EXPECT_FALSE(madeMeanwhile->arena());
  EXPECT_FALSE(onHeap->arena());
  EXPECT_FALSE(onHeap->socketIs(1)->arena());

  // The map grows and shrinks in the arena, which outlives everything else in it.
  for (std::uint32_t number = 0; number < 10'000; ++number)
    rack->socketIs(number);
  for (std::uint32_t number = 0; number < 9'990; ++number)
    rack->socketDel(number);
  // Sockets 9'990 to 9'999 remain.
  EXPECT_EQ(rack->socket().size(), 10U);
  EXPECT_EQ(rack->socket().find(9'999)->get()->arena(), rack->arena());
  rack = nullptr;
  // The one left belongs to onHeap.
  EXPECT_EQ(Zet::AllocTrackTypeInfo::of<Socket>().live(), 1);
}

TEST(Arena, IsRefusedMemoryWhereTheRestIs) {
  Zet::Arena::Handle const arena;
  // Comes after the arena, so that the handle itself can still be created.
  Testing::FailingMemory const refusing;
  EXPECT_THAT([&] { Zet::allocateIn<Port>(*arena); },
              ThrowsMessage<Zet::RangeException>(StrEq("null ValidPtr")));
  // Shows that an allocation was really refused, so the exception has the expected cause.
  EXPECT_TRUE(refusing.struck());
  EXPECT_EQ(livePortsAndCables(), 0);
}

TEST(Arena, MayLoseItsObjectsOnSeveralThreadsAtOnceWhileTheSwitchIsOn) {
  Zet::VFPtrInterface::enableThreadSafePointers = true;
  std::vector<std::vector<Ptr<Port>>> ports(4);
  {
    // The handle goes before the threads start, so only the objects keep the arena alive, and its
    // last user may be on any of the threads.
    Zet::Arena::Handle const arena;
    for (auto& own : ports)
      for (int made = 0; made < 50'000; ++made)
        own.push_back(Zet::allocateIn<Port>(*arena));
  }
  {
    std::vector<std::jthread> threads;
    threads.reserve(ports.size());
    for (auto& own : ports)
      threads.emplace_back([&own] { own.clear(); });
  }
  EXPECT_EQ(livePortsAndCables(), 0);
  Zet::VFPtrInterface::enableThreadSafePointers = false;
}

TEST(Clock, ComparesBetweenProcesses) {
  double const before = Zet::now();
  Testing::Process const child(
      [](Testing::Channel const& parent) { parent.send(Zet::valueToStrep(Zet::now())); });
  double const theirs = Zet::strepToValue<double>(child.receive());
  // The child's reading must fall between two of the parent's, which holds only if both processes
  // count from the same origin.
  EXPECT_LE(before, theirs);
  EXPECT_LE(theirs, Zet::now());
  // The wide margin of a minute checks the epoch and the unit, not the precision.
  EXPECT_NEAR(Zet::utcNow(), static_cast<double>(std::time(nullptr)), 60);
}

} // namespace
