#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"
#include <Mld/MldCapi.h>
#include <cliprint/Printer.h>

#include <cstdio>
#include <fstream>

#include <arpa/inet.h>

namespace Bench {
namespace {

namespace Mld = Routing::Mld;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File create(std::filesystem::path const& path) {
  File file(std::fopen(path.c_str(), "w"), std::fclose);
  if (!file)
    throw Orvo::SystemException("fopen", path.native(), errno);
  return file;
}

/// All that a show command does: it reads the tables, puts them in order, prints and tidies up.
void render(Zet::Ptr<Status> const& reader, File const& file) {
  Mld::groupRendererFactory("default", Mld::groupFilterTypeDynamicGroups, {}, {}, {}, reader, {})
      ->render(::fileno(file.get()), cliprint::text);
}

/// What the renderer prints, from rows already in order. Padding the first half of a row is most
/// of the cost, so like the renderer this pads it once for the sources of a group.
void printRows(Records const& rows, File const& file) {
  constexpr char const* groupColumns = "%-30s %-40s ";
  constexpr char const* sourceColumns = "%-40s %-12s\n";
  std::fprintf(file.get(), groupColumns, "Interface", "Group");
  std::fprintf(file.get(), sourceColumns, "Source", "Filter Mode");
  std::fprintf(file.get(), groupColumns, "---------", "-----");
  std::fprintf(file.get(), sourceColumns, "------", "-----------");
  std::fprintf(file.get(), "\n");

  Bexa::IntfId intfId;
  Zet::String intf;
  Bexa::Ip6Addr groupAddr;
  char rowStart[128];
  for (Source const& row : rows) {
    SourceKey const& key = row.key();
    bool const newIntf = intf.empty() || key.intfId() != intfId;
    if (newIntf) {
      intfId = key.intfId();
      intf = intfId.stringValue();
    }
    if (newIntf || key.groupAddr() != groupAddr) {
      groupAddr = key.groupAddr();
      char group[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, groupAddr.bytes().data(), group, sizeof group);
      std::snprintf(rowStart, sizeof rowStart, groupColumns, intf.c_str(), group);
    }
    char source[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, key.sourceAddr().bytes().data(), source, sizeof source);
    bool const included = row.filterMode() == Routing::Gmp::Glarn::FilterMode::include;
    std::fputs(rowStart, file.get());
    std::fprintf(file.get(), sourceColumns, source, included ? "include" : "exclude");
  }
  std::fflush(file.get());
}

/// Blind to the order of the lines, since a group's sources are shown in no particular order.
std::size_t digestOfLines(std::filesystem::path const& path) {
  std::size_t digest = 0;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    digest += std::hash<std::string>()(line);
  return digest;
}

} // namespace

double timeFirstRender(std::string_view renderer, std::uint32_t groups) {
  File const sink = create("/dev/null");
  if (renderer == "ours") {
    auto const reader = mount(ZetGlarn::reader);
    return secondsFor([&] { render(reader, sink); });
  }
  Records const rows = Workload(groups).sorted(0);
  return secondsFor([&] { printRows(rows, sink); });
}

void compareRender(Workload const& workload, Report& report) {
  Directory const directory;
  auto const writer = mount(ZetGlarn::writer);
  for (Source const& record : workload.shuffled(0, 0)) {
    writer->groupIs(Mld::Glarn::Group({record.key().intfId(), record.key().groupAddr()}));
    writer->sourceIs(record);
  }
  auto const reader = mount(ZetGlarn::reader);
  Records const rows = workload.sorted(0);

  render(reader, create(directory.path() / "rendered"));
  printRows(rows, create(directory.path() / "printed"));
  check(digestOfLines(directory.path() / "rendered") == digestOfLines(directory.path() / "printed"),
        "the rendered table differs from the printed one");

  // A real file would add the same time to both, and so flatter the slower.
  File const sink = create("/dev/null");
  auto const count = static_cast<double>(rows.size());
  Samples ours, other, firstOurs, firstOther;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(secondsFor([&] { render(reader, sink); }) / count);
    other.push_back(secondsFor([&] { printRows(rows, sink); }) / count);
    auto const first = [&](char const* renderer) {
      return runAnew({"--first-render", renderer, std::to_string(workload.groups()),
                      directory.path().native()}) /
             count;
    };
    firstOurs.push_back(first("ours"));
    firstOther.push_back(first("printf"));
  }
  report.ratio({"render-vs-printf", "a row of the group table", "`fprintf` and `inet_ntop`", 0.6},
               ours, other);
  report.ratio({"first-render-vs-printf", "the same, in a process's first render", "the same", 0.6},
               firstOurs, firstOther);
}

} // namespace Bench
