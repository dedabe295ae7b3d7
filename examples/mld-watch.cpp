// SPDX-License-Identifier: Apache-2.0
// A shadow: a local copy of the tables that follows their writer and announces each change.

#include "Program.h"
#include <Mem/RootPath.h>
#include <Mld/MldGlarnStatus/Status.h>

namespace {

using namespace Routing::Mld::Glarn;

constexpr char const* help = R"(Usage: mld-watch DIR
Prints each change of the dynamic groups and sources of the VRF "default" under DIR, until SIGINT
or SIGTERM. The publisher may start later, and may restart.
)";

/// A handler gets only the key. The copy tells whether the record was written or removed.
class Watcher final : public Status::NotifieeConst {
  void onGroup(GroupKey const& key) override {
    fmt::print("{} group  {} {}\n", notifier()->group().contains(key) ? '+' : '-', key.intfId(),
               key.groupAddr());
  }

  void onSource(SourceKey const& key) override {
    fmt::print("{} source {} {} {}\n", notifier()->source().contains(key) ? '+' : '-', key.intfId(),
               key.groupAddr(), key.sourceAddr());
  }
};

void watch(Arguments& arguments) {
  Mem::baseDirectoryIs(arguments.directory());
  arguments.end();
  StopOnSignal const stopOnSignal;

  auto const status =
      ZetGlarn::mount<Status>(ZetGlarn::shadow, Routing::Mld::dynamicGroup, "default");
  Watcher watcher;
  watcher.notifierIs(status);
  watcher.isRegisteredNotifieeIs(true);

  fmt::print("watching {} groups with {} sources\n", status->group().size(),
             status->source().size());
  Orvo::Platform::EventLoop::run();
}

} // namespace

int main(int argc, char** argv) { return runProgram(argc, argv, help, watch); }
