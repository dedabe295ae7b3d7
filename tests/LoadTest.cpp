// SPDX-License-Identifier: Apache-2.0
#include <L3/VrfName.h>
#include <Zet/GenericValue.h>

#include <gmock/gmock.h>

#include <dlfcn.h>

namespace {

class Load : public testing::Test {
protected:
  void SetUp() override {
    static bool const noTypesBefore = Zet::typeNodes().empty();
    ASSERT_TRUE(noTypesBefore);
    ASSERT_TRUE(dlopen(MLD_LIBRARY, RTLD_NOW | RTLD_LOCAL)) << dlerror();
  }
};

TEST_F(Load, TheLibraryRegistersItsTypesInOrder) {
  std::vector<std::string> expected{
      // Configuration
      "ConfigIntf", "IntfConfigByVrf", "VrfClearConfig", "IntfClearConfig", "StaticGroupConfig",
      "ClearConfigByVrf", "SourceByGroup", "StaticGroupConfigByUser", "IntfConfig",
      "IntfClearConfigColl", "VrfIntfConfig", "StaticConfig",
      // Status
      "Intf", "Source", "GroupStatus", "GroupType", "Group", "VrfClearStatus", "ClearStatusByVrf",
      "IntfStatusByVrf", "IntfStatus",
      // Status in shared memory
      "Glarn::Status", "Glarn::PacketStatisticsRecord", "Glarn::Source", "Glarn::GroupKey",
      "Glarn::Group", "Glarn::SourceKey", "Glarn::QuerierStatisticsRecord",
      "Glarn::StatusByGroupType", "Glarn::QuerierStatus",
      // Querier
      "MldVersion", "QuerierConfig", "QuerierStatus", "QuerierStatus::QuerierState",
      // Show commands
      "QuerierStatsMldVersion", "GroupRenderer", "OrderedIntf", "SummaryRenderer",
      "QuerierInfoRenderer", "GroupFilterType", "QuerierStatsRenderer", "OrderedIntfStatus"};
  for (std::string& name : expected)
    name.insert(0, "Routing::Mld::");
  std::vector<std::string> registered;
  for (Zet::ZetType const* const type : Zet::typeNodes())
    registered.emplace_back(type->name);
  EXPECT_EQ(registered.size(), 42);
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(Zet::AllocTrackTypeInfo::totalLive(), 0) << "loading makes no object";
}

// The descriptors of plain values come from templates, so this program and the library each have
// their own copy of them.
TEST_F(Load, AHostThatKnowsOnlyNamesCanRender) {
  auto const status =
      Zet::typeNode("Routing::Mld::Glarn::QuerierStatus").construct({Zet::wrap(Zet::Name("red"))});
  auto const renderer = Zet::typeNode("Routing::Mld::QuerierStatsRenderer")
                            .construct({Zet::wrap(L3::VrfName("red")), status});
  auto const version = Zet::typeNode("Routing::Mld::QuerierStatsMldVersion").parse("statsAll");

  testing::internal::CaptureStdout();
  renderer->call("renderQuerierStatus", {Zet::wrap(1U), Zet::wrap(2U), version});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\n  \"interfaces\": {}\n}\n");
}

} // namespace
