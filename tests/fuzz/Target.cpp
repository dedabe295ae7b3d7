// SPDX-License-Identifier: Apache-2.0
#include "Target.h"

#include <Mem/Watch.h>
#include <Orvo/Debug.h>
#include <Orvo/EventLoop.h>
#include <Orvo/EventLoopTesting.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Fuzzing {
namespace {

namespace Platform = Orvo::Platform;

/// No scenario's tables or trees come near this.
constexpr std::size_t memoryLeap = std::size_t{128} << 20;

std::vector<std::string_view> tolerated;

/// The most address space that the process has ever had. Unlike the heap's statistics, it counts
/// mapped regions, touched or not.
std::size_t peakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmPeak:"))
      return std::stoull(line.substr(line.find(':') + 1)) << 10;
  }
  throw std::runtime_error("the peak of memory is unknown");
}

/// Silences the log, but for the exceptions that the event loop swallows.
class LogWatch {
public:
  LogWatch() : previous_(Platform::logSinkIs([this](auto const& line) { note(line.text); })) {}
  LogWatch(LogWatch const&) = delete;
  LogWatch& operator=(LogWatch const&) = delete;
  ~LogWatch() {
    Platform::logSinkIs(previous_);
    Platform::prefixLevelMaskIs("", Platform::defaultLevelMask);
    tolerated.clear();
  }

  std::string const& escaped() const { return escaped_; }

private:
  void note(std::string_view line) {
    auto const isNamed = [&](std::string_view name) { return line.find(name) != line.npos; };
    if (line.starts_with("EventLoop:") && std::ranges::none_of(tolerated, isNamed))
      escaped_ = line;
  }

  std::string escaped_;
  Platform::LogSink previous_;
};

} // namespace

void Target::run(std::string_view bytes) const {
  // To close the last watch takes the kernel longer than all the rest of a run.
  static auto const watches = Mem::InotifyMgr::instance();

  std::size_t const peak = peakMemory();
  LogWatch const log;
  Input input(bytes);
  scenario(input);
  require(log.escaped().empty(), log.escaped());
  require(peakMemory() - peak < memoryLeap, "memory stays in proportion to the input");
}

void require(bool kept, std::string_view promise) {
  if (!kept)
    throw std::logic_error(fmt::format("defect: {}", promise));
}

void tolerate(std::string_view exceptionName) { tolerated.push_back(exceptionName); }

void maybeTraceAll(Input& input) {
  if (input.below(16) == 1)
    Platform::prefixLevelMaskIs("", Platform::allLevels);
}

void turnLoop() {
  for (int turn = 0; turn < 5; ++turn)
    Platform::EventLoop::poll();
}

void requireSoon(std::function<bool()> const& condition, std::string_view promise) {
  for (int round = 0; !condition(); ++round) {
    require(round < 200, promise);
    if (round > 0)
      Platform::EventLoop::advanceTimers(60);
    turnLoop();
  }
}

} // namespace Fuzzing
