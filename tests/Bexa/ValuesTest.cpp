// SPDX-License-Identifier: Apache-2.0
#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Bexa/IpGenAddr.h>
#include <Zet/Text.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <random>

namespace Bexa {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// The message must quote the refused text, so a parser that reports only part of its input fails
// here too.
template <class Value>
void expectRefused(std::initializer_list<char const*> texts) {
  for (char const* text : texts)
    EXPECT_THAT([text] { return Value(text); },
                ThrowsMessage<Zet::RangeException>(HasSubstr(fmt::format("\"{}\"", text))));
}

// The texts must be listed in strictly ascending order, each in the form in which its value
// prints.
template <class Value>
void expectAscendingAndCanonical(std::initializer_list<char const*> texts) {
  std::vector<Value> values;
  for (char const* text : texts) {
    auto const value = Zet::strepToValue<Value>(text);
    EXPECT_EQ(valueToStrep(value), text);
    // Comparing with all earlier values, not just the last, also catches an order that is not
    // transitive.
    for (Value const& earlier : values) {
      EXPECT_LT(earlier, value);
      EXPECT_NE(earlier, value);
    }
    values.push_back(value);
  }
}

TEST(Ip6Addr, OrdersAsANumberAndPrintsCanonically) {
  // The longest run of zero groups is shortened, as in "1:0:0:1::1", where three zeros win over
  // two. In a tie the first run wins, as in "1:1::1:0:0:1", and a single zero group stays, as in
  // "1:0:1:1:1:1:1:1".
  expectAscendingAndCanonical<Ip6Addr>(
      {"::", "::1", "::100", "::102:304", "::ffff:1.2.3.4", "1::", "1:0:0:1::1", "1:0:1:1:1:1:1:1",
       "1:1::1:0:0:1", "fe80::1", "ff02::16", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"});
  EXPECT_EQ(Ip6Addr("2001:0DB8:0:0:0:0:0:00A0").stringValue(), "2001:db8::a0");
  EXPECT_TRUE(Ip6Addr("::").isZero());
  EXPECT_FALSE(Ip6Addr("1::").isZero());
}

TEST(Ip6Addr, RefusesWhatIsNoAddress) {
  expectRefused<Ip6Addr>({"", "1.2.3.4", "1::2::3", "12345::", "fe80::1%eth0"});
  // The explicit length of 5 takes in the NUL and the "x" after it. A parser that stopped at the
  // NUL would accept this as "::1".
  EXPECT_THROW(Ip6Addr(std::string_view("::1\0x", 5)), Zet::RangeException);
}

TEST(IpGenAddr, HoldsEitherFamilyAndReadsAsIpv6) {
  expectAscendingAndCanonical<IpGenAddr>({"", "0.0.0.0", "232.1.2.3", "::", "::ffff:232.1.2.3"});
  EXPECT_EQ(IpGenAddr("232.1.2.3").v6Addr(), Ip6Addr("::ffff:232.1.2.3"));
  EXPECT_EQ(IpGenAddr(Ip6Addr("ff3e::1")), IpGenAddr("ff3e::1"));
  expectRefused<IpGenAddr>({"1.2.3", "1.2.3.256", ":"});
}

TEST(IntfId, OrdersNaturallyAndKeepsItsName) {
  // Numbers compare by value, so "ethernet2.9" comes before "ethernet2.10", and "ethernet2/1/2"
  // before "ethernet2/10". The numbers 1048574 and 1022 lie one below those that the refusal test
  // uses.
  expectAscendingAndCanonical<IntfId>({"", "ethernet0", "ethernet2", "ethernet2.0", "ethernet2.9",
                                       "ethernet2.10", "ethernet2/0", "ethernet2/1/2",
                                       "ethernet2/1/2.100", "ethernet2/10", "ethernet10",
                                       "ethernet1048574/1022/1022.1048574", "bond1", "bridge1",
                                       "vlan4094", "loopback0", "tunnel7"});
  EXPECT_EQ(IntfId("").raw(), 0U);
}

TEST(IntfId, TheShortFormNamesTheSameInterface) {
  for (auto const& [name, shortName] : {std::pair{"ethernet3/1/2.100", "eth3/1/2.100"},
                                        {"bond1", "bond1"},
                                        {"bridge2", "br2"},
                                        {"vlan3", "vlan3"},
                                        {"loopback0", "lo0"},
                                        {"tunnel5", "tun5"}}) {
    EXPECT_EQ(IntfId(name).shortName(), shortName);
    // Parsing the short form must give an equal value, so either form finds the same key.
    EXPECT_EQ(IntfId(shortName), IntfId(name));
  }
}

TEST(IntfId, RefusesOtherNamesAndQuotesThem) {
  // Besides bad syntax the list holds numbers just past the range, such as 1048575 and 1023. The
  // last two test overflow: the first of them is the largest 64-bit number, and the second does
  // not fit in 64 bits.
  expectRefused<IntfId>({"eth",
                         "7",
                         "wlan0",
                         "Ethernet1",
                         "ether1",
                         "eth01",
                         "eth-1",
                         "eth1/",
                         "eth1.",
                         "eth1//2",
                         "eth1/2/3/4",
                         "eth1.2/3",
                         "eth1.2.3",
                         "eth1 ",
                         "eth1048575",
                         "eth1/1023",
                         "eth1/1/1023",
                         "eth1.1048575",
                         "eth18446744073709551615",
                         "eth99999999999999999999"});
}

TEST(IntfId, AnyBytesPrintEitherAsTheirOwnNameOrAsInvalid) {
  // The fixed seed makes every run test the same values.
  std::mt19937_64 random(1);
  for (int i = 0; i < 20'000; ++i) {
    // Clearing a stretch of bits makes absent fields common.
    IntfId const intfId = IntfId::fromRaw(random() & ~std::rotl(0xfffffULL, 10 * (i % 7)));
    Zet::String const name = intfId.stringValue();
    // A value that does not print as invalid must survive the round trip, so two different raw
    // values can never share a valid name.
    if (name != fmt::format("invalid-{:016x}", intfId.raw())) {
      ASSERT_EQ(IntfId(name).raw(), intfId.raw()) << name;
    }
  }
}

TEST(Hash, ConsecutiveKeysSpreadOverTheLowBitsWhenCombinedByExclusiveOr) {
  std::array<int, 256> load{};
  for (int intf = 0; intf < 16; ++intf)
    for (int group = 0; group < 1024; ++group)
      ++load[(IntfId(fmt::format("eth{}", intf)).hash() ^
              Ip6Addr(fmt::format("ff3e::{:x}", group)).hash()) %
             load.size()];
  // 16 interfaces times 1024 groups are 16384 keys, an average of 64 for each of the 256 slots.
  // The limits allow from 33 to 99.
  EXPECT_GT(std::ranges::min(load), 32);
  EXPECT_LT(std::ranges::max(load), 100);
}

} // namespace
} // namespace Bexa
