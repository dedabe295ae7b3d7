// SPDX-License-Identifier: Apache-2.0
// What is owed while the log has no room, and how it is resent.

#include "Records.h"

#include <gmock/gmock.h>

#include <cstring>
#include <unordered_map>

namespace {

using namespace Testing;
using namespace Routing::Mld;
using Zet::NboAttrLog::Deferral;
namespace Flag = Zet::Flag;

class Deferred : public Replicated, public testing::WithParamInterface<Deferral> {
protected:
  Deferred() { connect({.deferral = GetParam()}); }

  /// The attribute identifiers of what has been written, the filling left out.
  std::vector<Zet::AttributeId> written() {
    std::vector<Zet::AttributeId> attributes;
    for (Record const& record : takeRecords(sharer())) {
      if (record.header.attrId != 0x200)
        attributes.push_back(record.header.attrId);
    }
    return attributes;
  }

  static void addFlags(auto const& adapter, std::uint32_t flags) {
    adapter->flagsIs(adapter->flags().bits() | flags);
  }

  /// Sends the first piece of `first`, then stores `second` without telling anyone, and lets the
  /// link carry what follows.
  void storeUnheardWhileAPieceTravels(std::string const& first, std::string const& second) {
    intf->staticAccessListIs(first);
    fill(sharer(), 1);
    sharer().resend();
    intf->hasNotificationActiveIs(false);
    intf->staticAccessListIs(second);
    link->settle();
  }
};

using testing::ElementsAre;

/// Two texts of this length that differ in their first bytes and share a 32-bit hash.
std::pair<std::string, std::string> textsOfEqualShortHash(std::size_t length) {
  std::unordered_map<std::uint32_t, std::uint64_t> seen;
  std::string text(length, 'f');
  for (std::uint64_t n = 0;; ++n) {
    std::memcpy(text.data(), &n, sizeof n);
    auto const [earlier, isNew] = seen.emplace(Orvo::Util::hash(text.data(), text.size()), n);
    if (!isNew) {
      std::string other = text;
      std::memcpy(other.data(), &earlier->second, sizeof n);
      return {other, text};
    }
  }
}

/// Two texts of this length that differ in their first kilobyte and have the same 128-bit XXH3,
/// which is no defence against those who look for such texts. A word whose low half equals the
/// key's adds no product, only itself, so two such words can trade their high halves.
std::pair<std::string, std::string> textsOfEqualLongHash(std::size_t length) {
  auto const wordIs = [](std::string& text, std::size_t stripe, std::uint32_t high) {
    std::size_t const lane = 2;
    std::uint64_t key = 0;
    std::memcpy(&key, XXH3_kSecret + 8 * (stripe + lane), sizeof key);
    std::uint64_t const word = std::uint64_t{high} << 32 | (key & 0xffffffff);
    std::memcpy(text.data() + 64 * stripe + 8 * lane, &word, sizeof word);
  };
  std::string first(length, 'h');
  wordIs(first, 1, 100);
  wordIs(first, 5, 200);
  std::string second = first;
  wordIs(second, 1, 101);
  wordIs(second, 5, 199);
  return {first, second};
}

TEST_P(Deferred, AFlowOutOwesTheAttributesFromItsStart) {
  auto const bits = [&](auto const& entity, Zet::AttributeId from) {
    Zet::Ptr const flowOut = adapter(entity)->flowOutIs(from);
    return std::pair(flowOut->bits(), flowOut->hasDirtyAttributes());
  };
  // Bit n stands for the n-th replicated row of the type's table: owed if it is a value or a child
  // from `from` on, and for a collection set unless it is owed, as one that is sent whole.
  auto const owed = [](auto const& entity, Zet::AttributeId from) {
    using Type = std::remove_cvref_t<decltype(*entity)>;
    std::uint32_t bits = 0;
    unsigned bit = 1;
    for (Zet::NboAttrLog::LoggedAttribute const* row : Zet::NboAttrLog::attributeList<Type>)
      bits |= std::uint32_t{(row->id >= from) != row->isCollection()} << bit++;
    return bits;
  };
  EXPECT_EQ(bits(intf, 0), std::pair(owed(intf, 0), true));
  EXPECT_EQ(bits(intf, 0x104), std::pair(owed(intf, 0x104), true));
  EXPECT_EQ(owed(intf, 0x104), owed(intf, 0) & ~0x2U)
      << "only the first replicated row lies before 0x104";
  EXPECT_EQ(bits(intf, 0x7fffffff), std::pair(0U, false));
  EXPECT_EQ(bits(querier, 0), std::pair(owed(querier, 0), true));
  EXPECT_EQ(bits(clear, 0), std::pair(owed(clear, 0), true));
  EXPECT_EQ(bits(cleared, 0), std::pair(owed(cleared, 0), true));
  EXPECT_EQ(bits(sources, 0x103), std::pair(0U, true));
  EXPECT_EQ(bits(sources, 0x104), std::pair(0x2U, false));
}

TEST_P(Deferred, ManyChangesCostOneMarkAndOneRecord) {
  fill(sharer());
  for (unsigned i = 1; i <= 100; ++i) {
    querier->queryIntervalIs(i);
    sources->sourceAddrIs(address(i % 2), i % 4 < 2);
  }
  sources->sourceAddrDel(address(0));
  EXPECT_EQ(adapter(querier)->flowOut()->zetDirtyBitSet0().bits(), 0x4);
  EXPECT_THAT(written(), ElementsAre());

  sharer().resend();
  EXPECT_EQ(takeRecords(sharer()), (Records{{{id(querier), 0x104}, 100.0},
                                            {{id(sources), -0x103}, address(0)},
                                            {{id(sources), 0x103}, address(1), false}}));
  EXPECT_EQ(bool(adapter(querier)->flowOut()), GetParam() == Deferral::standing);
}

TEST_P(Deferred, APassStopsBetweenAttributes) {
  auto const sa = adapter(intf);
  fill(sharer());
  intf->enabledIs(true);
  intf->querierConfigDel();
  written();

  EXPECT_EQ(sa->handleAttrFlowOut(0x106), 0) << "no replicated attribute";
  while (sharer().out()->writableBytes() > Out::reserve + 26)
    sharer().out()->write({goneId(sharer()), 0x200});
  EXPECT_EQ(sa->handleAttrFlowOut(0), 0x104);
  EXPECT_THAT(written(), ElementsAre(0x103));
  EXPECT_EQ(sa->handleAttrFlowOut(0x104), 0);
  EXPECT_THAT(written(), ElementsAre(-0x107));
}

TEST_P(Deferred, AListingGoesOnFromItsBookmark) {
  for (unsigned n = 1; n <= 5; ++n)
    sources->sourceAddrIs(address(n), true);
  auto const sa = adapter(sources);
  sa->doRemountSelf(sharer().out());
  sa->onSourceAddr(address(9));
  written();

  fill(sharer(), 3);
  EXPECT_EQ(sa->handleAttrFlowOut(0), 0x103);
  ASSERT_THAT(written(), ElementsAre(0x89, 0x103, 0x103));
  sources->sourceAddrDel(address(3));
  written();
  EXPECT_EQ(sa->handleAttrFlowOut(0x103), 0);
  EXPECT_EQ(takeRecords(sharer()), (Records{{{id(sources), 0x103}, address(4), true},
                                            {{id(sources), 0x103}, address(5), true},
                                            {{id(sources), 0x89}, 0x103, std::uint8_t{2}}}));
}

TEST_P(Deferred, ASkippedListingSendsOnlyItsEndAndTheMarkedKeys) {
  sources->sourceAddrIs(address(1), true);
  auto const sa = adapter(sources);
  sa->doRemountSelf(sharer().out());
  sa->flowOut()->zetDataBitsIs(Zet::NboAttrLog::FlowOut::skipWholePassBit);
  sa->flowOut()->zetIsSourceAddrDirtyIs(address(2), true);
  written();

  EXPECT_EQ(sa->handleAttrFlowOut(0), 0);
  EXPECT_THAT(written(), ElementsAre(0x87, 0x89, -0x103));
}

TEST_P(Deferred, AKeyThatAPassDefersStaysMarked) {
  auto const sa = adapter(sources);
  addFlags(sa, Flag::alwaysDefer);
  sources->sourceAddrIs(address(1), true);
  EXPECT_FALSE(sa->zetHandleSourceAddrSerializeColl());
  expectEqual();

  sa->doRemountSelf(sharer().out());
  sa->flowOut()->attrIdIs(0x103);
  EXPECT_FALSE(sa->zetHandleSourceAddrSerializeColl());
  EXPECT_TRUE(sa->flowOut()->zetIsSourceAddrDirtyDel(address(1)));
  expectEqual();
}

TEST_P(Deferred, AStringOfAnyAllowedLengthArrivesWhole) {
  std::vector<std::string> heard;
  OnChange const listener(copyOfIntf(),
                          [&] { heard.push_back(copyOfIntf()->staticAccessList().str()); });
  auto const sendHalfOf = [&](std::string const& text) {
    intf->staticAccessListIs(text);
    link->down();
    link->down();
  };

  std::string const longest(Zet::NboAttrLog::maxStringLength, 'b');
  sendHalfOf(std::string(longest.size(), 'a'));
  sendHalfOf(longest);
  link->settle();
  sendHalfOf(std::string(200000, 'c'));
  sendHalfOf("");
  link->settle();

  // A change that nobody hears of must not be sent as the rest of the old value either.
  sendHalfOf(std::string(200000, 'd'));
  intf->hasNotificationActiveIs(false);
  intf->staticAccessListIs(std::string(200000, 'e'));
  link->settle();
  EXPECT_TRUE(heard == (std::vector{longest, std::string(), std::string(200000, 'e')}));

  // Nor the rest of a text that only hashes alike. The pass stops after a piece of the first.
  auto const [first, second] = textsOfEqualShortHash(33000);
  intf->hasNotificationActiveIs(true);
  storeUnheardWhileAPieceTravels(first, second);
  EXPECT_TRUE(heard.back() == second);
}

// Whatever the text, a string stored while its piece was on the way is sent from its start.
TEST_P(Deferred, AStringStoredUnannouncedIsNeverSentAsTheRestOfAnother) {
  auto const [first, second] = textsOfEqualLongHash(40000);
  ASSERT_NE(first, second);
  ASSERT_TRUE(XXH128_isEqual(XXH3_128bits(first.data(), first.size()),
                             XXH3_128bits(second.data(), second.size())));
  storeUnheardWhileAPieceTravels(first, second);
  EXPECT_TRUE(copyOfIntf()->staticAccessList() == second);
}

TEST_P(Deferred, AStringTooLongToSendIsRefusedAndCostsNothingElse) {
  connect({.deferral = GetParam(), .coalesce = true});
  intf->staticAccessListIs("kept");
  EXPECT_THAT([&] { intf->staticAccessListIs(std::string(1048577, 'a')); },
              testing::ThrowsMessage<Zet::RangeException>(
                  "staticAccessList of config/configIntf/ethernet1 has 1048577 bytes, over the "
                  "limit of 1048576"));
  EXPECT_EQ(intf->staticAccessList(), "kept");
  querier->robustnessIs(7);
  expectEqual();
  EXPECT_EQ(copyOfIntf()->staticAccessList(), "kept");
}

TEST_P(Deferred, ANameTooLongToSendIsRefusedAndCostsNothingElse) {
  connect({.deferral = GetParam(), .coalesce = true});
  std::string const longest(Zet::NboAttrLog::maxNameLength, 'n');
  auto const refused = testing::ThrowsMessage<Zet::RangeException>(
      "a name or key in querierConfig of config/configIntf/ethernet1 has 1025 bytes, over the "
      "limit of 1024");
  EXPECT_THAT([&] { intf->querierConfigIs(longest + 'n'); }, refused);
  EXPECT_THAT([&] { intf->newQuerierConfig(longest + 'n'); }, refused);
  EXPECT_EQ(intf->querierConfig(), querier);
  expectEqual();

  intf->querierConfigIs(longest)->robustnessIs(7);
  expectEqual();
  EXPECT_EQ(copyOfIntf()->querierConfig()->name(), longest);

  EXPECT_THAT([&] { Link::Demuxer(Link::Role::sharing, {intfConfigFactory(longest + 'n')}); },
              testing::ThrowsMessage<Zet::RangeException>(
                  "a root Routing::Mld::IntfConfig cannot be shared: a name of 1025 bytes is "
                  "over the limit of 1024"));
  EXPECT_THAT([&] { Link::Demuxer(Link::Role::mounting, {intfConfigFactory(longest + 'n')}); },
              testing::ThrowsMessage<Zet::RangeException>(
                  "a root Routing::Mld::IntfConfig cannot be mounted: a name of 1025 bytes is "
                  "over the limit of 1024"));
}

TEST_P(Deferred, ALinkWaitsForItsParentsIdentifier) {
  Zet::Ptr const root = intfConfigFactory("late");
  auto const sa = IntfConfig::ZetNboAttrLogSa::ZetNboAttrLogSaIs(adapter(original.config)->flags(),
                                                                 root, sharer().out());
  root->configIntfIs(eth2)->enabledIs(true);
  EXPECT_TRUE(sa->flowOut()->retry());
  EXPECT_FALSE(adapter(root->configIntf(eth2))->flags().has(Flag::introducing));
  EXPECT_EQ(sa->handleAttrFlowOut(0), 0x102);
  link->settle();

  sa->doSerializeOrphan();
  link->settle();
  EXPECT_TRUE(Zet::dynamicCast<IntfConfig>(mounter().roots().back())->configIntf(eth2)->enabled());
}

INSTANTIATE_TEST_SUITE_P(, Deferred, deferrals, nameOfDeferral);

} // namespace
