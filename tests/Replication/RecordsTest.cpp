// SPDX-License-Identifier: Apache-2.0
// What goes on the wire, and what is made of it.

#include "Records.h"

#include <support/Seed.h>

#include <gmock/gmock.h>

namespace {

using namespace Testing;
using namespace Routing::Mld;
using namespace std::string_literals;
using std::uint16_t;
using std::uint32_t;
using std::uint8_t;
using Zet::EntityId;
using Zet::String;

using Wire = Replicated;

TEST_F(Wire, ARecordIsFramedInNetworkByteOrder) {
  querier->robustnessIs(0x01020304);
  std::span const bytes = sharer().out()->buffer().filled()[0];
  // The size 0x1e is 30, the 26 bytes of the frame and 4 of payload. Then come the identifier in 8
  // bytes, attribute 0x102 in 4, the other header fields, and the value with its highest byte
  // first. The s suffix keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\0\x1e"s + "\0\0\0\0\0\0\0"s + char(id(querier)) + "\0\0\1\2"s + "\0"s + "\0\0\0\4"s +
                "\0\0\0\0"s + "\0"s + "\1" + "\1\2\3\4" + "\3");
}

TEST_F(Wire, EachChangeIsOneRecord) {
  // Takes the log empty each time, so a change that wrote a second record, or none, fails at its
  // own line.
  auto const expect = [&](Record const& record) {
    EXPECT_EQ(takeRecords(sharer()), Records{record});
  };

  intf->enabledIs(true);
  expect({{id(intf), 0x103, 0, 1}, true});
  querier->queryIntervalIs(1.5);
  // A floating-point value travels as its IEEE 754 bits: 1.5 has the exponent field 0x3ff and the
  // top fraction bit set, hence 0x3ff8 followed by zeros.
  expect({{id(querier), 0x104}, std::uint64_t{0x3ff8000000000000}});
  querier->querierVersionIs(MldVersion::version1);
  expect({{id(querier), 0x10e}, uint32_t{1}});
  clear->intfIdIs(eth2);
  expect({{id(clear), 0x105}, eth2.raw()});
  intf->staticAccessListIs("acl");
  // A string attribute is sent as its total length, the offset of this piece, and the bytes. An
  // empty string has no payload at all.
  expect({{id(intf), 0x105}, uint32_t{3}, uint32_t{0}, std::string_view("acl")});
  intf->staticAccessListIs("");
  expect({{id(intf), 0x105}});
  sources->sourceAddrIs(address(2), false);
  expect({{id(sources), 0x103}, address(2), false});
  sources->sourceAddrDel(address(2));
  // A negated attribute identifier stands for deletion, and the payload is then the key alone.
  expect({{id(sources), -0x103}, address(2)});

  Zet::Ptr const other = intf->querierConfigIs("other");
  // The new child takes the place of "q", yet no deletion is sent: the one record with the new
  // name and identifier says both.
  expect({{id(intf), 0x107, 1, 0, 0x97}, String("other"), id(other)});
  intf->staticConfigDel();
  expect({{id(intf), -0x104, 0, 0}});
  Zet::Ptr const blue = original.cleared->clearStatusIs("blue");
  expect({{id(original.cleared), 0x102, 1, 0, 0x97}, String("blue"), id(blue)});
  original.config->configIntfDel(eth1);
  // The whole subtree goes with this one record; nothing is written for the entities below eth1.
  expect({{id(original.config), -0x102}, eth1});

  // What has left the tree is no longer on the log, though it is still held here.
  intf->enabledIs(false);
  other->robustnessIs(9);
  EXPECT_EQ(takeRecords(sharer()), Records{});
}

TEST_F(Wire, TheCopysChangesAreAcknowledgedOnceAndNotEchoed) {
  copyOfIntf()->staticAccessListIs("acl");
  copyOfIntf()->staticConfigDel();
  copy.config->configIntfIs(eth2)->querierConfigIs("q")->robustnessIs(3);
  link->up();
  // up() has the sharer read but gives it no turn to write, so what it owes is written only here.
  sharer().resend();
  EXPECT_EQ(original.text(), copy.text());
  // The acknowledgement carries the number of records the mounting end has written so far, so one
  // covers all that went before. Any further record here would be an echo.
  EXPECT_EQ(takeRecords(sharer()), (Records{{{1, 0x81}, mounter().out()->records()}}));
}

TEST_F(Wire, AnyEntityCanBeARoot) {
  std::vector<Zet::Ptr<Zet::Entity>> roots = original.roots();
  roots.insert(roots.end(), {intf, querier, intf->staticConfig(), groups, sources, clear, cleared});
  for (Zet::Ptr<Zet::Entity> const& root : roots) {
    Link::Demuxer from(Link::Role::sharing, {root});
    // The mounting end starts without roots and has to build the entity from the wire alone. A
    // single carry() must bring it into step.
    Link::Demuxer to(Link::Role::mounting, {});
    Link::carry(from, to);
    ASSERT_EQ(to.state(), Link::Demuxer::State::inStep) << to.error();
    EXPECT_EQ(to.roots().at(0)->fwkType(), root->fwkType());
    EXPECT_EQ(to.roots().at(0)->name(), root->name());
    EXPECT_EQ(to.roots().at(0)->entity().size(), root->entity().size());
  }

  Link::Demuxer from(Link::Role::sharing, {intf});
  // Record 0 is the greeting. The creation of a root is made up of sections, each led by its
  // number: 1 for the type name, 3 for the key or name, 4 for the identifier.
  EXPECT_EQ(takeRecords(from).at(1),
            Record({1, 0x88}, uint8_t{1}, String("Routing::Mld::ConfigIntf"), uint8_t{3}, eth1,
                   uint8_t{4}, EntityId{2}));
}

// -0.0 compares equal to 0.0, and so a setter keeps either where the other is set. Yet a copy holds
// just what its original holds.
TEST_F(Wire, ACopyHoldsANegativeZeroAsSuch) {
  // Reads the sign bit, since comparing with == would take 0.0 and -0.0 for the same.
  auto const isNegative = [](Routing::Mld::ClearConfigByVrf const& root, char const* vrf) {
    return std::signbit(root.clearConfig(vrf)->clearMembershipRequestTime());
  };
  auto const negativeZero = [](Zet::Ptr<VrfClearConfig> const& entity) {
    // The detour over 1.0 is needed: on a fresh entity that holds 0.0, setting -0.0 would change
    // nothing.
    entity->clearMembershipRequestTimeIs(1.0);
    entity->clearMembershipRequestTimeIs(-0.0);
  };
  negativeZero(clear);
  // A member that has waited for room is sent only where it differs from a new one.
  fill(sharer());
  negativeZero(original.clear->clearConfigIs("blue"));
  link->settle();
  EXPECT_TRUE(isNegative(*copy.clear, "red"));
  EXPECT_TRUE(isNegative(*copy.clear, "blue"));

  // A reconnection takes the original's over the copy's 0.0.
  link.reset();
  copy.clear->clearConfig(red)->clearMembershipRequestTimeIs(1.0);
  copy.clear->clearConfig(red)->clearMembershipRequestTimeIs(0.0);
  ASSERT_FALSE(isNegative(*copy.clear, "red"));
  connect();
  EXPECT_TRUE(isNegative(*copy.clear, "red"));
}

TEST_F(Wire, AQuestionIsAnsweredAndNotApplied) {
  connect({.readOnly = true});
  auto const answer = [&](auto const& entity, Zet::AttributeId attribute, auto const&... payload) {
    // The last header field, 1, turns the record into a question. Without it this would be a write
    // from a read-only peer, which ends the connection. The answer is what the original holds,
    // whatever value the question carries.
    feed(sharer(), Record({id(entity), attribute, 1, 0, 0, 1}, payload...));
    return takeRecords(sharer()).back();
  };
  std::string const before = original.text();

  EXPECT_EQ(answer(intf, 0x103, true), Record({id(intf), 0x103, 0, 1}, false));
  EXPECT_THAT(answer(intf, 0x105).payload, testing::EndsWith(".no-static-access-list"));
  EXPECT_EQ(answer(intf, -0x107), Record({id(intf), 0x107, 1, 0, 0x97}, String("q"), id(querier)));
  // The original has no eth2, so it answers with a deletion and takes no notice of identifier 99.
  EXPECT_EQ(answer(original.config, 0x102, eth2, EntityId{99}),
            Record({id(original.config), -0x102}, eth2));
  EXPECT_EQ(answer(sources, 0x103, address(7), true), Record({id(sources), -0x103}, address(7)));
  EXPECT_EQ(original.text(), before);
  EXPECT_EQ(sharer().error(), "");
}

TEST_F(Wire, QuestionsFromAPeerThatDoesNotReadPileNothingUp) {
  connect({.readOnly = true});
  sources->sourceAddrIs(address(2), true);
  link->settle();
  fill(sharer());
  for (unsigned n = 0; n < 100; ++n)
    feed(sharer(), Record({id(sources), -0x103, 1, 0, 0, 1}, address(n)));
  takeRecords(sharer());
  sharer().resend();
  EXPECT_EQ(takeRecords(sharer()).size(), 2) << "the acknowledgement, and the key that exists";
}

// Each record that the sharing end has not acknowledged costs the mounting end memory, so a peer
// that reads them all but acknowledges none is sent no more than a buffer holds. The rest waits.
TEST_F(Wire, APeerThatNeverAcknowledgesIsSentNoMoreThanABuffer) {
  Zet::Ptr const copied = copyOfIntf()->querierConfig();
  std::uint64_t const before = mounter().out()->records();
  for (unsigned n = 0; n < 50000; ++n) {
    copied->robustnessIs(n);
    if (n % 64 == 0) {
      link->up();
      // Throws away the acknowledgements, which the mounting end therefore never sees.
      takeRecords(sharer());
    }
  }
  // No record is smaller than an empty one, so this is the most records that two buffers of the
  // smallest size could hold.
  EXPECT_LE(mounter().out()->records() - before,
            2 * Out::minCapacity / Zet::NboAttrLog::emptyRecordSize);
  // The lost acknowledgements do no lasting harm, because the next one gives the full count. Only
  // the latest value has to arrive, not each of the 50000.
  expectEqual();
  EXPECT_EQ(querier->robustness(), 49999);
}

// A question for a resync is answered over the adapters that there are: the members keep theirs,
// and with them their identifiers, and the dispatch that reads the question visits none of them.
TEST_F(Wire, AResyncQuestionKeepsTheMembersAdapters) {
  for (unsigned n = 0; n < 100; ++n)
    original.config->configIntfIs(ethernet(n + 10))->enabledIs(true);
  connect({.readOnly = true});
  // Holds a reference to each adapter, so none can be freed and its address used again; equal
  // pointers then mean the same adapters.
  auto const adapters = [&] {
    std::vector<Zet::Ptr<ConfigIntf::ZetNboAttrLogSa>> all;
    for (auto const& [key, member] : original.config->configIntf())
      all.push_back(adapter(member));
    return all;
  };
  auto const before = adapters();
  mounter().out()->write({id(original.config), 0x87, 1, 0, 0, 1}, uint8_t{2});
  link->up();
  // Compared before the answer has gone out as well as after, since the adapters could be replaced
  // in either step.
  EXPECT_TRUE(adapters() == before);
  link->settle();
  EXPECT_TRUE(adapters() == before);
  EXPECT_EQ(copy.text(), original.text());
}

// Questions that come before a listing has ended are answered by one more listing after it, since
// the copy may have changed again meanwhile, and not by one each, which a peer could have by the
// thousand for a few bytes each.
TEST_F(Wire, QuestionsThatComeDuringAnAnswerCostOneMoreListing) {
  unsigned const members = 10000;
  for (unsigned n = 0; n < members; ++n)
    original.config->configIntfIs(ethernet(n + 10));
  connect({.readOnly = true});
  auto const ask = [&] {
    mounter().out()->write({id(original.config), 0x87, 1, 0, 0, 1}, uint8_t{2});
  };
  auto const recordsFor = [&](auto const& questions) {
    std::uint64_t const before = sharer().out()->records();
    questions();
    link->settle();
    return sharer().out()->records() - before;
  };
  // The cost of a single question, which the two cases below are measured against. It exceeds the
  // number of members because the markers and the acknowledgement count too.
  std::uint64_t const listing = recordsFor(ask);
  EXPECT_GT(listing, members);
  // All ten are written before the link moves, so they arrive together and one listing answers
  // them.
  EXPECT_EQ(recordsFor([&] {
              for (int n = 0; n < 10; ++n)
                ask();
            }),
            listing);
  // Here the link moves after each question, so the later ones arrive while the first listing is
  // still under way.
  EXPECT_LE(recordsFor([&] {
              for (int n = 0; n < 10; ++n) {
                ask();
                link->up();
                link->down();
              }
            }),
            2 * listing + 10)
      << "two listings, and an acknowledgement of each question";
  EXPECT_EQ(copy.text(), original.text());
}

// A question about a resync that is due, and a listing opened or closed again, cost no pass over a
// large collection. The rest spreads over several turns of the event loop.
TEST_F(Wire, RepeatedQuestionsAndMarkersCostLittleAndTakeTurns) {
  for (unsigned n = 0; n < 4000; ++n)
    original.config->configIntfIs(ethernet(n + 10));
  link.reset();
  // A marker record has 31 bytes, so 10,000 of them need 310,000, which must fit both buffers at
  // once for turnsFor() to work.
  Link const big(original, copy, {.bufferSize = 1 << 20}, {.bufferSize = 1 << 20});
  big.settle();
  EntityId const root = adapterOn(*big.sharer, original.config)->entityId();
  // Has one end write 10,000 records and the other apply them, and counts the calls.
  auto const turnsFor = [](Link::Demuxer& from, Link::Demuxer& to, auto const& write) {
    for (int n = 0; n < 10000; ++n)
      write(*from.out(), n);
    // No resend, so that just the records written above are handed over. carry() dispatches once
    // itself, which is why the count starts at 1. The limit of 100 ends the loop if the input is
    // never used up.
    Link::carry(from, to, Link::everything, false);
    int turns = 1;
    for (; to.hasInput() && turns < 100; ++turns)
      to.dispatch();
    return turns;
  };

  // Each record is a unit of work, and the first question has each member visited once.
  int const enough = 2 + (10000 + 4000) / Link::Demuxer::workPerDispatch;
  int const turns = turnsFor(*big.mounter, *big.sharer, [&](Out& out, int) {
    out.write({root, 0x87, 1, 0, 0, 1}, uint8_t{2});
  });
  EXPECT_GT(turns, 1);
  EXPECT_LE(turns, enough);
  big.settle();
  EXPECT_EQ(copy.text(), original.text());

  EXPECT_LE(turnsFor(*big.sharer, *big.mounter,
                     [&](Out& out, int n) {
                       // The first 5000 markers close a listing that is not open, the others open
                       // one again and again.
                       out.write({root, 0x89}, 0x102, static_cast<uint8_t>(n < 5000 ? 2 : 0));
                     }),
            enough);
  EXPECT_EQ(big.sharer->error() + big.mounter->error(), "");
}

TEST_F(Wire, AChoiceIsReadAsItsFirstCandidateThatHoldsEntities) {
  MsgHeader const set{id(original.config), 0x90};
  // The first number is the offset at which the candidate list ends: 4 bytes for the two numbers
  // and 4 for each of two candidates make 12. The second is 0 where the identifier follows the key
  // directly. 0x200 is unknown here, so 0x102 is taken. The sharing end gives out even
  // identifiers, hence 100.
  feed(mounter(),
       Record(set, uint16_t{12}, uint16_t{0}, 0x200, 0x102, uint32_t{0}, eth2, EntityId{100}));
  feed(mounter(), Record({100, 0x103}, true));
  EXPECT_TRUE(copy.config->configIntf(eth2)->enabled());

  // The identifier can lie further on, and a value is no candidate.
  feed(mounter(), Record({100, 0x90}, uint16_t{16}, uint16_t{27}, 0x103, 0x107, 0x104, uint32_t{0},
                         String("q"), uint32_t{0}, EntityId{102}));
  feed(mounter(), Record({102, 0x102}, uint32_t{7}));
  EXPECT_EQ(copy.config->configIntf(eth2)->querierConfig()->robustness(), 7);

  feed(mounter(), Record({id(original.config), -0x90}, uint16_t{8}, uint16_t{0}, -0x102, eth2));
  // With no candidate that is known here the record has no effect. Were eth2 made again, the copy
  // would differ from the original.
  feed(mounter(), Record(set, uint16_t{8}, uint16_t{0}, 0x200, uint32_t{0}, eth2, EntityId{104}));
  expectEqual();
}

TEST_F(Wire, RecordsThatMeanNothingHereAreDropped) {
  EntityId const deleted = id(clear);
  original.clear->clearConfigDel(red);
  // These are dropped without an error because both ends may send them in good order or know more
  // attributes than the other. INT32_MIN is the edge case among deletions: its negation does not
  // fit 32 bits.
  for (Record const& record : {
           Record({deleted, 0x106}, 1.0),
           Record({id(intf), 0x102}, eth2),           // a key
           Record({id(querier), 0x103}, uint32_t{5}), // a constant
           Record({id(intf), -0x103}),                // a value cannot be deleted
           Record({id(intf), INT32_MIN}),
       }) {
    std::string const before = original.text();
    feed(sharer(), record);
    EXPECT_EQ(sharer().error(), "");
    EXPECT_EQ(original.text(), before);
  }
  // The deleted entity is still held by the fixture, and the 1.0 sent for its old identifier has
  // not reached it.
  EXPECT_EQ(clear->clearMembershipRequestTime(), 0);
}

TEST_F(Wire, AListingRemovesWhatItDoesNotName) {
  for (unsigned const n : {1, 2}) {
    sources->sourceAddrIs(address(n), true);
    groups->sourceByGroupIs(address(n));
  }
  link->settle();
  auto const marker = [&](auto const& entity, Zet::AttributeId attribute, uint8_t type) {
    feed(mounter(), Record({id(entity), 0x89}, attribute, type));
  };
  // Type 0 opens a listing, 1 aborts it and 2 ends it. Nothing was named in between, but the abort
  // must keep the end from removing every key.
  marker(sources, 0x103, 0);
  marker(sources, 0x103, 1);
  marker(sources, 0x103, 2);
  expectEqual();

  // One listing inside another. The outer names only group address(1) and the inner only source
  // address(2), so the end of each removes the other key: source address(1), then group
  // address(2).
  marker(groups, 0x102, 0);
  marker(sources, 0x103, 0);
  feed(mounter(), Record({id(groups), 0x102}, address(1), id(sources)));
  feed(mounter(), Record({id(sources), 0x103}, address(2), true));
  marker(sources, 0x103, 2);
  marker(groups, 0x102, 2);
  // Removals made by a listing come from the original and must not be sent back to it.
  EXPECT_EQ(takeRecords(mounter()), Records{});

  // Brings the original to the same state by hand. The link stays still, so the equality is the
  // listing's work.
  groups->sourceByGroupDel(address(2));
  sources->sourceAddrDel(address(1));
  EXPECT_EQ(copy.text(), original.text());
}

TEST_F(Wire, AnAbortedStringIsNeverStored) {
  feed(mounter(), Record({id(intf), 0x105}, uint32_t{4}, uint32_t{0}, std::string_view("ab")));
  feed(mounter(), Record({id(intf), 0x89}, 0x105, uint8_t{1}));
  // Offset 2 of 4 would complete "abcd" had the marker of type 1 not dropped "ab". Now there is no
  // beginning for it to continue.
  feed(mounter(), Record({id(intf), 0x105}, uint32_t{4}, uint32_t{2}, std::string_view("cd")));
  EXPECT_THAT(mounter().error(), testing::HasSubstr("does not fit"));
  EXPECT_EQ(copy.text(), original.text());
}

TEST_F(Wire, BadInputAppliesNothingAndEndsTheConnection) {
  // Every connection gives this tree the same identifiers.
  MsgHeader const enabled{id(intf), 0x103};
  MsgHeader const list{id(intf), 0x105};
  MsgHeader const member{id(original.config), 0x102};
  MsgHeader const choice{id(original.config), 0x90};
  EntityId const unused = 1000;
  // Changes one byte of a valid frame of 27 bytes. Offset 24 is the leading 1, offset 25 the
  // payload, and offset 26 the closing 3.
  auto const patched = [&](std::size_t offset, char byte) {
    std::string bytes = Record(enabled, true);
    bytes.at(offset) = byte;
    return bytes;
  };
  auto const creation = [](char const* type, auto const&... rest) {
    return Record({1, 0x88}, uint8_t{1}, String(type), uint8_t{3}, rest...);
  };
  String const longVrf = std::string(101, 'v');

  // The sizes lie just past the limits: an empty record has 26 bytes and the longest 16384, and 1
  // << 20 | 1 is 1048577. In the choices, offset 12 points back at the start of the key, 99 past
  // the end, and a list that ends at 6 cuts a candidate in two.
  std::pair<std::string, char const*> const cases[] = {
      {encoded(uint16_t{25}), "cannot have 25 bytes"},
      {encoded(uint16_t{16385}), "cannot have 16385 bytes"},
      {patched(24, 0), "broken frame"},
      {patched(26, 0), "broken frame"},
      {Record({id(intf), 0x103, 0, 2}, true), "broken frame"},
      {Record(enabled), "truncated"},
      {Record(enabled, true, true), "1 bytes too many"},
      {Record(enabled, uint8_t{2}), "neither true nor false"},
      {Record(member, eth2, uint32_t{0}), "truncated"},
      {Record(member, eth2, unused, true), "too many"},
      {Record(member, eth2, EntityId{1}), "no entity identifier"},
      {Record(member, eth2, id(clear)), "in use"},
      // Neither end has given out these, and the copy's are odd.
      {Record({unused + 1, 0x103}, true), "no entity has had the identifier 1001"},
      {Record({unused, 0x103}, true), "no entity has had the identifier 1000"},
      {Record(member, eth2, unused + 1), "no entity has had the identifier 1001"},
      {Record({0, 0x103}, true), "no entity has had the identifier 0"},
      {Record({id(intf), 0x107}, uint16_t{1025}), "over the limit of 1024"},
      {Record(list, uint32_t{1} << 20 | 1, uint32_t{0}), "over the limit of 1048576"},
      {Record(list, uint32_t{1}, uint32_t{0}, uint16_t{0}), "does not fit"},
      {Record(list, uint32_t{2}, uint32_t{1}, true), "does not fit"},
      {Record({id(original.clear), 0x102}, longVrf, unused),
       "VrfName::bytes > VrfName::maxLength not allowed"},
      {Record(choice, uint16_t{8}, uint16_t{12}, 0x102, 0, eth2, unused), "backwards or out"},
      {Record(choice, uint16_t{8}, uint16_t{99}, 0x102, 0, eth2, unused), "backwards or out"},
      {Record(choice, uint16_t{6}, uint16_t{0}, 0x102, 0, eth2, unused), "backwards or out"},
      {Record(choice, uint16_t{999}, uint16_t{0}, 0x200), "truncated"},
      {Record({id(intf), 0x89}, 0x104, uint8_t{3}), "transaction marker"},
      {Record({id(intf), 0x87}, uint8_t{1}), "synchronisation mode"},
      {creation("Nonesuch"), "Nonesuch"},
      {creation("Routing::Mld::QuerierStatus"), "does not replicate"},
      {creation("Routing::Mld::VrfClearStatus", longVrf, uint8_t{4}, unused), "maxLength"},
      {creation("Routing::Mld::StaticConfig", unused), "lacks a section"},
      {creation("Routing::Mld::IntfConfig", uint16_t{1025}), "over the limit of 1024"},
      {Record({1, 0x81}, std::uint64_t{99}), "not written"},
      {Record({1, 0x80}, uint8_t{1}, uint8_t{0}, false, uint8_t{0}), "out of place"},
  };
  for (auto const& [bytes, error] : cases) {
    connect();
    // A valid change follows each bad record in the same input. It must not be applied either, or
    // enabled would differ in the texts.
    feed(mounter(), bytes + std::string(Record(enabled, true)));
    EXPECT_THAT(mounter().error(), testing::HasSubstr(error));
    EXPECT_EQ(copy.text(), original.text()) << error;
    EXPECT_EQ(mounter().roots().size(), 3);
    // The lost connection has also let go of the tree: the root has no adapter for it any more.
    EXPECT_FALSE(copy.config->zetNboAttrLogSa(mounter().out()));
  }
}

// The sanitizers do most of the judging here.
TEST_F(Wire, DamagedTrafficLeavesTreesThatAReconnectionMends) {
  std::mt19937 random(seed());
  auto const damage = [&](Link::Demuxer& end) {
    // Has the end write first, so that there is something to damage, then flips one bit within the
    // first 300 bytes waiting.
    end.resend();
    std::span const bytes = end.out()->buffer().filled()[0];
    if (!bytes.empty())
      bytes[random() % std::min<std::size_t>(bytes.size(), 300)] ^= char(1 << random() % 8);
  };
  // Stops at the first round that fails, so that its output is not buried under that of later
  // ones.
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    ReplicatedTrees here;
    ReplicatedTrees there;
    {
      Link const damaged(here, there);
      bool greetingDamaged = false;
      for (int step = 0; step < 40; ++step) {
        here.changeAtRandom(random);
        try {
          there.changeAtRandom(random);
        } catch (Zet::ReadOnlyException const&) {
          // A greeting that arrives damaged may call the copy read-only. Nothing else may.
          EXPECT_TRUE(greetingDamaged);
        }
        if (random() % 8 == 0) {
          bool const downwards = random() % 2;
          // The greeting is the first thing the sharing end writes, so only damage on the way down
          // in step 0 can touch it.
          greetingDamaged |= downwards && step == 0;
          damage(downwards ? *damaged.sharer : *damaged.mounter);
        }
        damaged.down();
        damaged.up();
      }
    }
    // The inner scope has ended the damaged link by now. Damaged changes may have reached either
    // tree, so the test asks only that both end up equal, not what they hold.
    Link(here, there).settle();
    EXPECT_EQ(there.text(), here.text());
  }
}

TEST_F(Wire, OnlyTheSharingEndListsAndCreatesRoots) {
  // The 0x87 record lacks the question flag and so opens a resync instead of asking for one, which
  // is for the sharing end alone to do.
  for (Record const& record : {Record({id(original.config), 0x89}, 0x102, uint8_t{0}),
                               Record({id(intf), 0x87}, uint8_t{2}), Record({1, 0x88})}) {
    connect();
    feed(sharer(), record);
    EXPECT_EQ(sharer().state(), Link::Demuxer::State::lost);
  }
}

TEST_F(Wire, TheGreetingMustFit) {
  // A greeting starts with the protocol version and the sender's role, 0 for sharing and 1 for
  // mounting. The last one passes both checks and fails only because this end has roots that the
  // peer does not offer.
  std::pair<Record, char const*> const cases[] = {
      {Record({2, 0x103}, true), "out of place"},
      {Record({1, 0x80}, uint8_t{2}), "version 2"},
      {Record({1, 0x80}, uint8_t{1}, uint8_t{1}, false, uint8_t{0}), "one end must share"},
      {Record({1, 0x80}, uint8_t{1}, uint8_t{0}, false, uint8_t{0}),
       "the peer shares no Routing::Mld::IntfConfig 'config'"},
  };
  for (auto const& [record, error] : cases) {
    Link::Demuxer end(Link::Role::mounting, copy.roots());
    feed(end, record);
    EXPECT_THAT(end.error(), testing::HasSubstr(error));
  }
}

TEST_F(Wire, AWriteFromAReadOnlyPeerEndsThatConnectionAlone) {
  ReplicatedTrees second;
  // A second connection on the same original. Each has its own adapters, so the loss of one must
  // leave the other replicating.
  Link const other(original, second);
  connect({.peerName = "p", .readOnly = true});
  feed(sharer(), Record({id(intf), 0x103}, true));
  EXPECT_EQ(sharer().error(),
            "write-update from readonly proxy: config/configIntf/ethernet1 peerName: p");
  EXPECT_FALSE(intf->enabled());

  querier->robustnessIs(5);
  other.settle();
  EXPECT_EQ(second.text(), original.text());
}

} // namespace
