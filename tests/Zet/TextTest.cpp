// SPDX-License-Identifier: Apache-2.0
#include <Zet/Text.h>

#include <fmt/printf.h>
#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace Zet {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Checks that text compares, hashes and formats by content, and that numbers survive conversion to
// text and back. The later tests cover the refusals: text that isn't exactly one number of the
// wanted type must throw RangeException, and a reader moving an iterator through a longer text
// must stop where its value ends and quote the rest in its error.
TEST(String, ComparesAndPrintsByContentWhateverHoldsIt) {
  Name const name = String("blue");
  EXPECT_EQ(name, Name("blue"));
  EXPECT_EQ(name, "blue");
  EXPECT_EQ(std::string("blue"), name);
  EXPECT_EQ(std::string_view("blue"), name);
  // The explicit length of 5 makes the NUL byte part of the string, so a comparison that stopped
  // at NUL would wrongly find the two equal.
  EXPECT_NE(name, String(std::string_view("blue\0", 5)));
  EXPECT_LT(name, Name("red"));
  EXPECT_EQ(name.hash(), String("blue").hash());
  EXPECT_EQ(fmt::format("{:>5}", name), " blue");
  EXPECT_EQ(fmt::sprintf("%-5s|", name), "blue |");
}

TEST(Text, ADoubleSurvivesTheRoundTripExactly) {
  using Limits = std::numeric_limits<double>;
  std::vector values{0.0,
                     -0.0,
                     0.1,
                     Limits::max(),
                     Limits::min(),
                     Limits::denorm_min(),
                     Limits::infinity(),
                     -Limits::infinity(),
                     Limits::quiet_NaN(),
                     -Limits::quiet_NaN()};
  // The fixed seed yields the same bit patterns on every run.
  std::mt19937_64 random(1);
  while (values.size() < 10'000)
    if (auto const value = std::bit_cast<double>(random()); !std::isnan(value))
      values.push_back(value);

  for (double const value : values) {
    String const text = valueToStrep(value);
    // Bits are compared because == would accept 0.0 for -0.0 and would reject a NaN that came back
    // intact.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(strepToValue<double>(text)),
              std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

TEST(Text, ANumberMustBeWholeAndFitItsType) {
  EXPECT_EQ(strepToValue<std::uint32_t>("4294967295"), 4294967295U);
  for (char const* text : {"", "4294967296", "-1", "+1", "1.5", "0x1", " 1", "1 ", "1,"})
    EXPECT_THROW(strepToValue<std::uint32_t>(text), RangeException) << text;
  EXPECT_THROW(strepToValue<double>("1e999"), RangeException);
  EXPECT_TRUE(strepToValue<bool>(valueToStrep(true)));
  EXPECT_THROW(strepToValue<bool>("yes"), RangeException);
}

TEST(Text, ReadersStopAtTheEndOfTheirValueAndErrorsSayWhatWasRead) {
  String const text = "7, soon}";
  String::IteratorConst at = text.begin();
  EXPECT_EQ(deserializeAttr<std::uint32_t>(at, text.end(), "count"), 7U);
  // The failed match must leave the iterator in place, since the next call reads ", " from the
  // same spot.
  EXPECT_THAT([&] { needString(at, text.end(), ", soon})"); },
              ThrowsMessage<RangeException>(HasSubstr("found \", soon}\"")));
  needString(at, text.end(), ", ");
  EXPECT_THAT([&] { deserializeAttr<double>(at, text.end(), "expiry"); },
              ThrowsMessage<RangeException>(HasSubstr("'expiry': \"soon\"")));
}

} // namespace
} // namespace Zet
