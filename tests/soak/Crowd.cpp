// SPDX-License-Identifier: Apache-2.0
// A table that grows and shrinks on a small file system that something else keeps filling. A
// follower that reads from an old count then may touch memory that a shrink has cut off, and must
// not be killed by the signal that touching given-back memory on a full file system raises.

#include "Roles.h"
#include "Violation.h"
#include <Grace/Tails.h>
#include <Orvo/EventLoop.h>
#include <Orvo/Util.h>
#include <support/SmallFileSystem.h>
#include <support/TempDir.h>
#include <support/TestMap.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace Soak {
namespace {

using Glarn::GlarnType;
using Testing::Channel;
using Testing::Process;
using Testing::TestRecord;

constexpr char const* name = "crowded";
constexpr std::uint32_t records = 14'000;
constexpr std::size_t fileSystemBytes = 4 << 20;
constexpr double stopSeconds = 2 * Grace::Tails::interval + 1;
constexpr std::array modes{GlarnType::reader, GlarnType::reader,   GlarnType::reader,
                           GlarnType::reader, GlarnType::shadow,   GlarnType::keyshadow,
                           GlarnType::shadow, GlarnType::keyshadow};

void sleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

/// Walks and looks up until told to stop, and checks that no record is torn.
void follow(GlarnType mode, Channel const& parent) {
  Orvo::Platform::logSinkIs([](Orvo::Platform::LogRecord const&) {});
  Testing::TestMap map(name);
  map.init(mode, false, 0);
  while (!parent.ready()) {
    Orvo::Platform::EventLoop::poll();
    for (TestRecord const& record : map)
      require(record.intact(), "{}: torn {}", mode, record);
    for (std::uint32_t id = 0; id < records; id += 97) {
      bool found = false;
      TestRecord const& record = map.safeLookup(id, found);
      require(!found || (record.intact() && record.key().id == id), "{}: a lookup of {} gave {}",
              mode, id, record);
    }
  }
}

/// Takes all the free space for 10 to 90 milliseconds at a time.
void crowd(Testing::SmallFileSystem& space, std::uint32_t seed, Channel const& parent) {
  std::mt19937 random(seed);
  while (!parent.ready()) {
    space.fill();
    sleepMilliseconds(10 + random() % 80);
    space.drain();
    sleepMilliseconds(random() % 20);
  }
}

/// Stops a reader, most likely in the middle of a read, for longer than the writer waits by time
/// alone for followers that cannot report, and lets it go on. False if the round is too short.
bool stopAReader(Process& reader, double seconds, std::uint32_t seed) {
  if (seconds < stopSeconds + 2)
    return false;
  std::mt19937 random(seed);
  sleepMilliseconds(random() % static_cast<std::uint32_t>((seconds - stopSeconds - 1) * 1000));
  reader.stop();
  sleepMilliseconds(static_cast<std::uint32_t>(stopSeconds * 1000));
  reader.resume();
  return true;
}

/// Fills the table and empties it again until `seconds` have passed. A change or a start that finds
/// no room has not happened, and is tried again.
std::uint64_t cycle(double seconds) {
  std::uint64_t refusals = 0;
  auto const persist = [&](auto const& change) {
    for (;; ++refusals) {
      try {
        return change();
      } catch (Orvo::MemoryResourceException const&) {
      } catch (Orvo::InvalidInitializeException const&) {
      }
      Orvo::Platform::EventLoop::poll();
      sleepMilliseconds(1);
    }
  };
  Orvo::Platform::DebugHandler handler("crowded");
  Testing::TestWriter writer(handler, name, {.localMem = false, .maxSize = 1 << 20}, "");
  persist([&] { writer.initialize(); });
  for (double const end = Orvo::time() + seconds; Orvo::time() < end;) {
    TestRecord removed;
    for (std::uint32_t id = 0; id < 2 * records; ++id) {
      if (id < records)
        persist([&] { writer.write(TestRecord(id, 1), true); });
      else
        persist([&] { writer.remove(id - records, removed); });
      if (id % 256 == 0)
        Orvo::Platform::EventLoop::poll();
    }
  }
  return refusals;
}

} // namespace

void crowdedShrinks(double seconds, std::uint32_t seed, Channel const& parent) {
  Orvo::Platform::logSinkIs([](Orvo::Platform::LogRecord const&) {});
  Testing::TempDir const directory;
  Testing::SmallFileSystem space(directory.path(), fileSystemBytes);
  if (!space.mounted()) {
    parent.send("no full file system around shrinks: the system lets no process mount one");
    return;
  }
  Mem::baseDirectoryIs(directory.path());

  Process filler([&](Channel const& toParent) { crowd(space, seed, toParent); });
  Process writer([&](Channel const& toParent) { toParent.send(std::to_string(cycle(seconds))); });
  std::array<std::optional<Process>, modes.size()> followers;
  for (std::size_t i = 0; i < modes.size(); ++i)
    followers[i].emplace([&, i](Channel const& toParent) { follow(modes[i], toParent); });
  bool const stopped = stopAReader(*followers[0], seconds, seed);
  std::uint64_t const refusals = std::stoull(writer.receive());
  require(writer.wait() == 0, "the writer of the crowded table failed");
  filler.send("stop");
  require(filler.wait() == 0, "the filler failed");

  std::uint32_t killed = 0;
  std::uint32_t failed = 0;
  for (auto& follower : followers) {
    if (follower->running())
      follower->send("stop");
    int const status = follower->wait();
    killed += status > 128 ? 1 : 0;
    failed += status != 0 ? 1 : 0;
  }
  require(failed == 0, "{} of {} followers of a crowded table died, {} of them by a signal", failed,
          modes.size(), killed);
  parent.send(fmt::format(
      "{} followers{} survived {:.0f} seconds of shrinks on a full file system, "
      "which refused {} growths",
      modes.size(), stopped ? fmt::format(", one stopped for {:.0f} seconds,", stopSeconds) : "",
      seconds, refusals));
}

} // namespace Soak
