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

void printRows(Records const& rows, File const& file) {
  constexpr char const* format = "%-30s %-40s %-40s %-12s\n";
  std::fprintf(file.get(), format, "Interface", "Group", "Source", "Filter Mode");
  std::fprintf(file.get(), format, "---------", "-----", "------", "-----------");
  std::fprintf(file.get(), "\n");

  Bexa::IntfId intfId;
  Zet::String intf;
  for (Source const& row : rows) {
    SourceKey const& key = row.key();
    if (std::exchange(intfId, key.intfId()) != key.intfId())
      intf = intfId.stringValue();
    char group[INET6_ADDRSTRLEN];
    char source[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, key.groupAddr().bytes().data(), group, sizeof group);
    ::inet_ntop(AF_INET6, key.sourceAddr().bytes().data(), source, sizeof source);
    bool const included = row.filterMode() == Routing::Gmp::Glarn::FilterMode::include;
    std::fprintf(file.get(), format, intf.c_str(), group, source, included ? "include" : "exclude");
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
  Samples ours, other;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(secondsFor([&] { render(reader, sink); }) / count);
    other.push_back(secondsFor([&] { printRows(rows, sink); }) / count);
  }
  report.ratio("render-vs-printf", ours, other, 0.33);
}

} // namespace Bench
