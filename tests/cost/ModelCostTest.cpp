// SPDX-License-Identifier: Apache-2.0
#include "Frugal.h"
#include <Mld/MldConfig.h>
#include <Zet/NboAttrLog/Demuxer.h>

#include <gtest/gtest.h>

namespace Testing {
namespace {

using Routing::Mld::QuerierConfig;
using Zet::NboAttrLog::Demuxer;

// Changes one attribute a thousand times on two configurations, one without observers and one
// watched by a reactor and a demuxer, and requires that neither costs an allocation or a system
// call.
TEST(ModelCostTest, ASetterAllocatesNothingForItsReactorsOrItsPeers) {
  Zet::Ptr const alone = Routing::Mld::querierConfigFactory("alone");
  Zet::Ptr const watched = Routing::Mld::querierConfigFactory("watched");
  QuerierConfig::NotifieeConst reactor;
  reactor.notifierIs(watched);
  reactor.isRegisteredNotifieeIs(true);
  Demuxer peer(Zet::NboAttrLog::Role::sharing, {watched});
  peer.resend();
  std::uint64_t const records = peer.out()->records();

  auto const change = [&] {
    for (std::uint32_t n = 10; n < 1010; ++n) {
      alone->robustnessIs(n);
      watched->robustnessIs(n);
    }
  };
  // UBSan makes system calls of its own when it first meets a class.
  expectFrugal(change, change);
  // The measured changes happened in the child's memory, so the parent repeats them to see one
  // record per change.
  change();
  EXPECT_EQ(peer.out()->records(), records + 1000);
}

} // namespace
} // namespace Testing
