#include "Child.h"
#include "Scenarios.h"
#include <Mem/RootPath.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

using namespace Bench;

constexpr char const* help = R"(Usage: mld-bench [--smoke] [SCENARIO...]
Measures the library beside its peers at 2,048,000 sources, with all files in /dev/shm. A ratio is
the other's time over ours, the median of three. Only a wrong result fails the run.

  --smoke   a tiny size, at which the figures mean nothing
  SCENARIO  stores, shadow, busy, wake, render, replicate, memory or longest; by default all
)";

constexpr std::uint32_t smokeGroups = 128;

struct Scenario {
  std::string_view name;
  void (*run)(Workload const&, Report&);
};

constexpr Scenario scenarios[] = {
    {"stores", compareStores}, {"shadow", compareShadow},        {"busy", compareBusy},
    {"wake", compareWake},     {"render", compareRender},        {"replicate", compareReplication},
    {"memory", measureMemory}, {"longest", measureLongestWrite},
};

bool isScenario(std::string_view name) {
  return std::ranges::count(scenarios, name, &Scenario::name) != 0;
}

void run(Workload const& workload, std::set<std::string_view> const& chosen) {
  Report report;
  for (Scenario const& scenario : scenarios)
    if (chosen.empty() || chosen.contains(scenario.name))
      scenario.run(workload, report);
  report.printSummary();
}

} // namespace

int main(int argc, char** argv) {
  std::set<std::string_view> arguments(argv + 1, argv + argc);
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
  Child benchmark([&](Channel&) { run(workload, arguments); });
  std::signal(SIGINT, SIG_IGN);
  bool const succeeded = benchmark.succeeded();
  std::filesystem::remove_all(directory);
  return succeeded ? 0 : 1;
}
