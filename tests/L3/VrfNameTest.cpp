// SPDX-License-Identifier: Apache-2.0
#include <L3/VrfName.h>
#include <Zet/Text.h>

#include <gmock/gmock.h>

namespace L3 {
namespace {

TEST(VrfName, HoldsAtMostAHundredBytes) {
  EXPECT_EQ(VrfName(std::string(100, 'v').c_str()).stringValue().size(), 100U);
  EXPECT_THAT([] { VrfName(std::string(101, 'v').c_str()); },
              testing::ThrowsMessage<Zet::RangeException>(
                  testing::StrEq("VrfName::bytes > VrfName::maxLength not allowed")));
}

TEST(VrfName, AnyTextSurvivesTheRoundTrip) {
  VrfName const name = "blue, (green)";
  EXPECT_EQ(Zet::strepToValue<VrfName>(valueToStrep(name)), name);
}

} // namespace
} // namespace L3
