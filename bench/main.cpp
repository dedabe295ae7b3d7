#include "Child.h"
#include "Scenarios.h"
#include <Mem/RootPath.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>

namespace {

using namespace Bench;

constexpr char const* help = R"(Usage: mld-bench [--smoke] [--commit NAME] [SCENARIO...]
Measures the library beside its peers at 2,048,000 sources, with all files in /dev/shm, and ends
with a table in Markdown. Each time is the median of three rounds, and a ratio is the other's time
over ours, the quotient of the two medians. Only a wrong result fails the run.

  --smoke        a tiny size, at which the figures mean nothing
  --commit NAME  the build's commit, for the table
  SCENARIO       stores, busy, shadow, wake, render, replicate, flood, memory or
                 longest; by default all
)";

constexpr std::uint32_t smokeGroups = 128;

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

void run(Workload const& workload, std::set<std::string_view> const& chosen,
         std::string_view commit) {
  Report report;
  for (Scenario const& scenario : scenarios)
    if (chosen.empty() || chosen.contains(scenario.name))
      scenario.run(workload, report);
  report.printTable(commit);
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

  std::set<std::string_view> arguments(given.begin(), given.end());
  std::string_view commit = "unknown";
  if (auto const option = std::ranges::find(given, std::string_view("--commit"));
      option != given.end() && option + 1 != given.end()) {
    commit = option[1];
    arguments.erase("--commit");
    arguments.erase(commit);
  }
  Workload const workload(arguments.erase("--smoke") ? smokeGroups : Status::numGroups());
  if (!std::ranges::all_of(arguments, isScenario)) {
    fmt::print(stderr, "{}", help);
    return arguments.contains("--help") ? 0 : 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::string directory = "/dev/shm/mld-bench-XXXXXX";
  if (!::mkdtemp(directory.data())) {
    std::perror("mld-bench: /dev/shm");
    return 1;
  }
  Mem::baseDirectoryIs(directory);

  // The files take up memory until they are removed, so this process outlasts an interrupted run.
  Child benchmark([&](Channel&) { run(workload, arguments, commit); });
  std::signal(SIGINT, SIG_IGN);
  bool const succeeded = benchmark.succeeded();
  std::filesystem::remove_all(directory);
  return succeeded ? 0 : 1;
}
