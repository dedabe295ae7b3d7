// SPDX-License-Identifier: Apache-2.0
// A command-line front end: it reads another process's tables in place, without a lock, and leaves
// the printing to a renderer that it knows only by name.

#include "Program.h"
#include <Mem/RootPath.h>
#include <Mld/MldCapi.h>
#include <Orvo/Debug.h>
#include <Zet/GenericValue.h>
#include <cliprint/Printer.h>

#include <csignal>
#include <initializer_list>

#include <poll.h>
#include <unistd.h>

namespace {

namespace Mld = Routing::Mld;
namespace Gmp = Routing::Gmp::Glarn;
using namespace Mld::Glarn;

constexpr char const* help = R"(Usage: mld-show DIR COMMAND [--json]
Prints what is published for the VRF "default" under DIR. COMMAND is one of
groups, static-groups, dynamic-groups, summary, querier, parameters, statistics.
)";

/// The tables of one VRF.
struct Vrf {
  L3::VrfName name = "default";
  Zet::Ptr<Status> statics = ZetGlarn::mount<Status>(ZetGlarn::reader, Mld::staticGroup, name);
  Zet::Ptr<Status> learnt = ZetGlarn::mount<Status>(ZetGlarn::reader, Mld::dynamicGroup, name);
  Zet::Ptr<QuerierStatus> queriers = ZetGlarn::mount<QuerierStatus>(ZetGlarn::reader, name);
  Zet::Ptr<Gmp::Status> routing = ZetGlarn::mount<Gmp::Status>(ZetGlarn::reader, name);
};

using Tables = std::initializer_list<ZetGlarn::CollectionControl>;

/// A table that is missing, or was found damaged, would read as empty, so a command refuses to show
/// it. It needs only the tables that it reads.
void requireTables(Tables tables) {
  for (auto const& table : tables) {
    if (table->mountStatus() == 0)
      throw std::runtime_error("no readable table at " + table->rootPath());
  }
}

/// A real host has its configuration. Here each interface has the defaults.
Zet::Ptr<Mld::IntfConfig> configuration(Vrf const& vrf) {
  auto config = Mld::intfConfigFactory("mld");
  for (auto const& querier : vrf.queriers->querierStatisticsRecord())
    config->configIntfIs(querier.key());
  return config;
}

/// A real host asks its IPv6 stack. Here an address is known where this router is the querier.
Zet::Ptr<Ip6::Status> addresses(Vrf const& vrf) {
  auto status = Zet::allocate<Ip6::Status>();
  for (auto const& querier : vrf.queriers->querierStatisticsRecord())
    if (querier.state() == Mld::QuerierStatus::querierStateQuerier)
      status->intfIs(querier.key())->linkLocalAddrWithMaskIs({querier.electedQuerierAddr(), 64});
  return status;
}

/// Set by SIGINT, which also ends the output under way.
std::sig_atomic_t volatile interrupted = 0;

void interrupt(int /*signal*/) {
  interrupted = 1;
  cliprint::requestAbort();
}

/// An interrupted show ends as SIGINT would have ended it, so that a script that runs it stops too.
/// The signal may come before the output has begun, while there is nothing to end yet.
void stopIfInterrupted() {
  if (!interrupted)
    return;
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
}

/// A show whose reader has gone, as `| head` leaves it, ends as any program that writes to a pipe:
/// by SIGPIPE. The renderer stops at the first write that nobody reads, and returns.
void stopIfUnread() {
  pollfd output{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
  if (::poll(&output, 1, 0) != 1 || (output.revents & POLLERR) == 0)
    return;
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
}

Zet::Generic construct(char const* typeName, auto const&... arguments) {
  return Zet::typeNode(typeName).construct({Zet::wrap(arguments)...});
}

void render(Vrf const& vrf, std::string const& command, std::uint32_t format) {
  Bexa::IntfId const anyIntf;
  Bexa::Ip6Addr const anyGroup;
  // Before and after: a table found damaged while it is read is detached.
  auto const call = [&](Tables tables, Zet::Generic const& renderer, char const* entry,
                        auto... more) {
    requireTables(tables);
    renderer->call(
        entry, {Zet::wrap<std::uint32_t>(STDOUT_FILENO), Zet::wrap(format), Zet::wrap(more)...});
    requireTables(tables);
  };
  auto const groups = [&](Mld::GroupFilterType type) {
    return construct("Routing::Mld::GroupRenderer", vrf.name, type, anyIntf, anyGroup, vrf.routing,
                     vrf.learnt, vrf.statics);
  };
  auto const querierTable = vrf.queriers->querierStatisticsRecordControl();

  if (command == "groups") {
    call({vrf.routing->membershipControl()}, groups(Mld::groupFilterTypeNone), "render");
  } else if (command == "static-groups") {
    call({vrf.statics->groupControl(), vrf.statics->sourceControl()},
         groups(Mld::groupFilterTypeStaticGroups), "render");
  } else if (command == "dynamic-groups") {
    call({vrf.learnt->groupControl(), vrf.learnt->sourceControl()},
         groups(Mld::groupFilterTypeDynamicGroups), "render");
  } else if (command == "summary") {
    call({querierTable, vrf.learnt->groupControl(), vrf.statics->groupControl()},
         construct("Routing::Mld::SummaryRenderer", vrf.name, anyIntf, vrf.learnt, vrf.statics,
                   vrf.queriers, addresses(vrf)),
         "render");
  } else if (command == "querier" || command == "parameters") {
    call({querierTable},
         construct("Routing::Mld::QuerierInfoRenderer", vrf.name, anyIntf, command == "parameters",
                   vrf.queriers, configuration(vrf)),
         "renderQuerierInfo");
  } else if (command == "statistics") {
    call({vrf.queriers->packetStatisticsRecordControl()},
         construct("Routing::Mld::QuerierStatsRenderer", vrf.name, vrf.queriers),
         "renderQuerierStatus", Mld::statsAll);
  } else {
    throw Arguments::Error("unknown command " + command);
  }
}

void show(Arguments& arguments) {
  auto const format = arguments.flag("--json") ? cliprint::json : cliprint::text;
  Mem::baseDirectoryIs(arguments.directory());
  std::string const command = arguments.word("COMMAND");
  arguments.end();

  // The renderers tell the log when their output was cut short; here the exit status tells it.
  Orvo::Platform::levelMaskIs("Mld::Capi", 0);
  Vrf const vrf;
  stopIfInterrupted();
  render(vrf, command, format);
  stopIfInterrupted();
  stopIfUnread();
}

} // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, interrupt);
  return runProgram(argc, argv, help, show);
}
