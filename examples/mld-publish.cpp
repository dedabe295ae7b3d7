// SPDX-License-Identifier: Apache-2.0
// The writer's side: what a routing daemon does to publish its state.

#include "Program.h"
#include <Gmp/Status.h>
#include <Mem/RootPath.h>
#include <Mld/MldGlarnStatus.h>
#include <Zet/Clock.h>

#include <limits>
#include <random>

namespace {

namespace Mld = Routing::Mld;
namespace Gmp = Routing::Gmp::Glarn;
namespace Platform = Orvo::Platform;
using namespace Mld::Glarn;
using Bexa::IntfId;
using Bexa::Ip6Addr;
using Bexa::IpGenAddr;

constexpr char const* help = R"(Usage: mld-publish DIR [--churn]
Publishes a small VRF "default" in tables under DIR, prints "ready", and serves until SIGINT or
SIGTERM. The tables stay. With --churn, listeners keep joining and leaving.
)";

constexpr double never = std::numeric_limits<double>::infinity();

/// The tables of one VRF. Whatever is written to them, other processes see at once.
struct Vrf {
  Zet::Ptr<Status> statics = ZetGlarn::mount<Status>(ZetGlarn::writer, Mld::staticGroup, "default");
  Zet::Ptr<Status> learnt = ZetGlarn::mount<Status>(ZetGlarn::writer, Mld::dynamicGroup, "default");
  Zet::Ptr<QuerierStatus> queriers = ZetGlarn::mount<QuerierStatus>(ZetGlarn::writer, "default");
  Zet::Ptr<Gmp::Status> routing = ZetGlarn::mount<Gmp::Status>(ZetGlarn::writer, "default");
};

SourceKey channel(std::string_view intf, std::string_view group, std::string_view source) {
  return {IntfId(intf), Ip6Addr(group), Ip6Addr(source)};
}

Gmp::RouteIntfKey route(SourceKey const& key) {
  return {IpGenAddr(key.sourceAddr()), IpGenAddr(key.groupAddr()), key.intfId()};
}

void join(Vrf const& vrf, Mld::GroupType type, SourceKey const& key) {
  Status& status = type == Mld::staticGroup ? *vrf.statics : *vrf.learnt;
  double const expiryTime = type == Mld::staticGroup ? never : Zet::now() + 260;

  Group group({key.intfId(), key.groupAddr()});
  group.filterModeIs(Gmp::FilterMode::include);
  group.compatibilityVersionIs(Mld::version2);
  group.expiryTimeIs(expiryTime);
  status.groupIs(group);

  Source source(key);
  source.filterModeIs(Gmp::FilterMode::include);
  source.expiryTimeIs(expiryTime);
  status.sourceIs(source);

  Gmp::Membership membership(route(key));
  membership.filterModeIs(Gmp::FilterMode::include);
  vrf.routing->membershipIs(membership);
}

/// For a dynamic group with one source.
void leave(Vrf const& vrf, SourceKey const& key) {
  vrf.routing->membershipDel(route(key));
  vrf.learnt->sourceDel(key);
  vrf.learnt->groupDel({key.intfId(), key.groupAddr()});
}

void addInterface(Vrf const& vrf, char const* intf, char const* querierAddr, bool elected) {
  QuerierStatisticsRecord querier{IntfId(intf)};
  querier.stateIs(elected ? Mld::QuerierStatus::querierStateQuerier
                          : Mld::QuerierStatus::querierStateNonQuerier);
  querier.electedQuerierAddrIs(Ip6Addr(querierAddr));
  querier.querierVersionIs(Mld::version2);
  querier.robustnessIs(2);
  querier.queryIntervalIs(125);
  querier.queryResponseIntervalIs(10);
  querier.startupQueryIntervalIs(31.25);
  querier.generalQueryExpiryTimeIs(elected ? Zet::now() + 125 : never);
  querier.otherQuerierExpiryTimeIs(elected ? never : Zet::now() + 255);
  vrf.queriers->querierStatisticsRecordIs(querier);

  PacketStatisticsRecord packets{IntfId(intf)};
  packets.v2GeneralQueriesSentIs(elected ? 48 : 2);
  packets.v2GeneralQueriesReceivedIs(elected ? 0 : 46);
  packets.v2ReportsReceivedIs(elected ? 96 : 47);
  vrf.queriers->packetStatisticsRecordIs(packets);
}

/// Ten times a second, a listener joins or leaves one of a few groups.
class Churn final : Platform::TimeoutHandler {
public:
  explicit Churn(Vrf const& vrf) : vrf_(vrf) {}
  void start() { timer_->arm(0.1); }

private:
  void timeout() override {
    auto const key = channel("vlan10", fmt::format("ff3e::c:{}", random_() % 3), "2001:db8:c::1");
    vrf_.learnt->source().contains(key) ? leave(vrf_, key) : join(vrf_, Mld::dynamicGroup, key);
    start();
  }

  Vrf const& vrf_;
  std::minstd_rand random_{std::random_device()()};
  std::shared_ptr<Platform::TimerControl> timer_ = Platform::getTimerControl(this);
};

void publish(Arguments& arguments) {
  bool const withChurn = arguments.flag("--churn");
  Mem::baseDirectoryIs(arguments.directory());
  arguments.end();
  StopOnSignal const stopOnSignal;

  Vrf const vrf;
  addInterface(vrf, "ethernet1", "fe80::1:1", true);
  addInterface(vrf, "ethernet2", "fe80::2:1", true);
  addInterface(vrf, "vlan10", "fe80::7", false);
  join(vrf, Mld::staticGroup, channel("ethernet1", "ff3e::100", "2001:db8:a::1"));
  join(vrf, Mld::dynamicGroup, channel("ethernet1", "ff3e::200", "2001:db8:b::1"));
  join(vrf, Mld::dynamicGroup, channel("ethernet1", "ff3e::200", "2001:db8:b::2"));
  join(vrf, Mld::dynamicGroup, channel("ethernet2", "ff3e::200", "2001:db8:b::1"));
  join(vrf, Mld::dynamicGroup, channel("vlan10", "ff3e::300", "2001:db8:b::3"));
  fmt::print("ready\n");

  Churn churn(vrf);
  if (withChurn)
    churn.start();
  // Readers need nothing of this process. The loop is for shadows, which it wakes on each change.
  Platform::EventLoop::run();
}

} // namespace

int main(int argc, char** argv) { return runProgram(argc, argv, help, publish); }
