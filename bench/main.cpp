// SPDX-License-Identifier: Apache-2.0
#include "Child.h"
#include "Scenarios.h"
#include <Mem/RootPath.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <span>

namespace {

using namespace Bench;

constexpr char const* help =
    R"(Usage: mld-bench [--smoke] [--sources N] [--commit NAME] [SCENARIO...]
Measures the library beside its peers, with all files in /dev/shm, and ends with a table in
Markdown. Each time is the median of three rounds, and a ratio is the other's time over ours, the
quotient of the two medians. Only a wrong result fails the run.

  --smoke        a tiny size, at which the figures mean nothing
  --sources N    the size, a multiple of 128; by default the tables' configured size, 2,048,000
  --commit NAME  the build's commit, for the table
  SCENARIO       stores, busy, shadow, wake, render, replicate, flood, memory or
                 longest; by default all
)";

constexpr std::uint32_t smokeGroups = 128;

/// Each adds its rows to the report, at the workload's size.
struct Scenario {
  std::string_view name;
  void (*run)(Workload const&, Report&);
};

constexpr Scenario scenarios[] = {
    {"stores", compareStores}, {"busy", compareBusy},     {"shadow", compareShadow},
    {"wake", compareWake},     {"render", compareRender}, {"replicate", compareReplication},
    {"flood", compareFlood},   {"memory", measureMemory}, {"longest", measureLongestWrite},
};

bool isScenario(std::string_view name) {
  return std::ranges::count(scenarios, name, &Scenario::name) != 0;
}

struct Options {
  std::string_view commit = "unknown";
  std::uint64_t groups = Status::numGroups();
  std::set<std::string_view> scenarios;
};

/// A whole number of groups, each of 8 sources on every interface.
std::optional<std::uint64_t> groupsFor(std::string_view sources) {
  constexpr std::uint64_t sourcesInAGroup = Status::numIntfs() * Status::numSources();
  std::uint64_t count = 0;
  auto const [end, error] = std::from_chars(sources.begin(), sources.end(), count);
  if (error != std::errc() || end != sources.end() || count == 0 || count % sourcesInAGroup != 0)
    return std::nullopt;
  return count / sourcesInAGroup;
}

/// Nothing, if the arguments make no sense.
std::optional<Options> parse(std::span<char*> given) {
  Options options;
  for (auto argument = given.begin(); argument != given.end(); ++argument) {
    std::string_view const word = *argument;
    bool const valued = word == "--commit" || word == "--sources";
    if (valued && argument + 1 == given.end())
      return std::nullopt;
    if (word == "--smoke") {
      options.groups = smokeGroups;
    } else if (word == "--commit") {
      options.commit = *++argument;
    } else if (word == "--sources") {
      auto const groups = groupsFor(*++argument);
      if (!groups)
        return std::nullopt;
      options.groups = *groups;
    } else if (isScenario(word)) {
      options.scenarios.insert(word);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void run(Options const& options) {
  Workload const workload(static_cast<std::uint32_t>(options.groups));
  Report report;
  for (Scenario const& scenario : scenarios)
    if (options.scenarios.empty() || options.scenarios.contains(scenario.name))
      scenario.run(workload, report);
  report.printTable(workload.size(), options.commit);
}

/// `--first-render RENDERER GROUPS DIRECTORY`, in a process that `runAnew` starts.
int renderFirst(std::span<char*> arguments) {
  Mem::baseDirectoryIs(arguments[2]);
  fmt::print("{}\n",
             timeFirstRender(arguments[0], static_cast<std::uint32_t>(std::stoul(arguments[1]))));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::span<char*> const given(argv + 1, argc - 1);
  if (given.size() == 4 && std::string_view(given[0]) == "--first-render")
    return renderFirst(given.subspan(1));

  auto const options = parse(given);
  if (!options) {
    bool const asked = std::ranges::count(given, std::string_view("--help")) != 0;
    fmt::print(asked ? stdout : stderr, "{}", help);
    return asked ? 0 : 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::string directory = "/dev/shm/mld-bench-XXXXXX";
  if (!::mkdtemp(directory.data())) {
    std::perror("mld-bench: /dev/shm");
    return 1;
  }
  Mem::baseDirectoryIs(directory);

  // The files take up memory until they are removed, so this process outlasts an interrupted run.
  Child benchmark([&](Channel&) { run(*options); });
  std::signal(SIGINT, SIG_IGN);
  bool const succeeded = benchmark.succeeded();
  std::filesystem::remove_all(directory);
  return succeeded ? 0 : 1;
}
