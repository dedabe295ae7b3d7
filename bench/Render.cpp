// SPDX-License-Identifier: Apache-2.0
#include "Child.h"
#include "InterprocessStore.h"
#include "LmdbStore.h"
#include "Scenarios.h"
#include "Tables.h"
#include <Mld/MldCapi.h>
#include <cliprint/Printer.h>

#include <algorithm>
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

/// Prints rows as the renderer lays them out, in the order they come. Padding the first half of a
/// row is most of the cost, so like the renderer this pads it once for the sources of a group.
class RowPrinter {
public:
  explicit RowPrinter(File const& file) : file_(file.get()) {
    std::fprintf(file_, groupColumns, "Interface", "Group");
    std::fprintf(file_, sourceColumns, "Source", "Filter Mode");
    std::fprintf(file_, groupColumns, "---------", "-----");
    std::fprintf(file_, sourceColumns, "------", "-----------");
    std::fprintf(file_, "\n");
  }
  RowPrinter(RowPrinter const&) = delete;
  RowPrinter& operator=(RowPrinter const&) = delete;
  ~RowPrinter() { std::fflush(file_); }

  void operator()(Source const& row) {
    SourceKey const& key = row.key();
    bool const newIntf = intf_.empty() || key.intfId() != intfId_;
    if (newIntf) {
      intfId_ = key.intfId();
      intf_ = intfId_.stringValue();
    }
    if (newIntf || key.groupAddr() != groupAddr_) {
      groupAddr_ = key.groupAddr();
      char group[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, groupAddr_.bytes().data(), group, sizeof group);
      std::snprintf(rowStart_, sizeof rowStart_, groupColumns, intf_.c_str(), group);
    }
    char source[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, key.sourceAddr().bytes().data(), source, sizeof source);
    bool const included = row.filterMode() == Routing::Gmp::Glarn::FilterMode::include;
    std::fputs(rowStart_, file_);
    std::fprintf(file_, sourceColumns, source, included ? "include" : "exclude");
  }

private:
  static constexpr char const* groupColumns = "%-30s %-40s ";
  static constexpr char const* sourceColumns = "%-40s %-12s\n";

  std::FILE* file_;
  Bexa::IntfId intfId_;
  Zet::String intf_;
  Bexa::Ip6Addr groupAddr_;
  char rowStart_[128] = {};
};

/// What the renderer prints, from rows already in order, as no show command has them.
void printRows(Records const& rows, File const& file) {
  RowPrinter print(file);
  for (Source const& row : rows)
    print(row);
}

/// A show command over LMDB: its cursor walks the keys in order, so it prints as it reads.
void printWalk(LmdbStore const& store, File const& file) {
  RowPrinter print(file);
  store.scan([&](Source const& row) { print(row); });
}

/// A show command over the Interprocess map, which holds its records in hash order: it copies them
/// out under the lock, so that the writer waits no longer than that, then sorts and prints.
void printCopy(InterprocessStore const& store, std::size_t size, File const& file) {
  Records rows;
  rows.reserve(size);
  store.scan([&](Source const& row) { rows.push_back(row); });
  std::ranges::sort(rows, std::less<>(), &Source::key);
  printRows(rows, file);
}

/// Blind to the order of the lines, since a group's sources are shown in no particular order.
std::size_t digestOfLines(std::filesystem::path const& path) {
  std::size_t digest = 0;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    digest += std::hash<std::string>()(line);
  return digest;
}

/// A figure of this process's memory, such as "VmHWM", in bytes.
std::size_t statusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field) && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1)) * 1024;
  Orvo::raise<Orvo::Exception>("no {} in /proc/self/status", field);
}

} // namespace

double timeFirstRender(std::string_view renderer, std::uint32_t groups) {
  File const sink = create("/dev/null");
  if (renderer == "ours") {
    auto const reader = mount(ZetGlarn::reader);
    return secondsFor([&] { render(reader, sink); });
  }
  if (renderer == "ours-memory") {
    auto const reader = mount(ZetGlarn::reader);
    std::size_t const before = statusBytes("RssAnon");
    render(reader, sink);
    // The table's pages stay mapped and are counted apart, so the rest of the peak is the render's.
    return static_cast<double>(statusBytes("VmHWM") - statusBytes("RssFile") -
                               statusBytes("RssShmem") - before);
  }
  Records const rows = Workload(groups).sorted(0);
  return secondsFor([&] { printRows(rows, sink); });
}

void compareRender(Workload const& workload, Report& report) {
  Directory const directory;
  auto const writer = mount(ZetGlarn::writer);
  std::filesystem::create_directory(directory.path() / "lmdb");
  std::filesystem::create_directory(directory.path() / "interprocess");
  LmdbStore lmdb(directory.path() / "lmdb", workload.size());
  InterprocessStore interprocess(directory.path() / "interprocess", workload.size());
  // All in the order in which a daemon might have learnt them.
  for (Source const& record : workload.shuffled(0, 0)) {
    writer->groupIs(Mld::Glarn::Group({record.key().intfId(), record.key().groupAddr()}));
    writer->sourceIs(record);
    lmdb.write(record);
    interprocess.write(record);
  }
  auto const reader = mount(ZetGlarn::reader);
  Records const rows = workload.sorted(0);

  auto const output = [&](char const* name) { return create(directory.path() / name); };
  render(reader, output("rendered"));
  printRows(rows, output("printed"));
  printWalk(lmdb, output("walked"));
  printCopy(interprocess, rows.size(), output("copied"));
  std::size_t const digest = digestOfLines(directory.path() / "rendered");
  for (char const* other : {"printed", "walked", "copied"})
    check(digestOfLines(directory.path() / other) == digest,
          "the rendered table differs from a peer's");

  // A real file would add the same time to both, and so flatter the slower.
  File const sink = create("/dev/null");
  auto const count = static_cast<double>(rows.size());
  Samples ours, printed, walked, copied, firstOurs, firstOther;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(secondsFor([&] { render(reader, sink); }) / count);
    printed.push_back(secondsFor([&] { printRows(rows, sink); }) / count);
    walked.push_back(secondsFor([&] { printWalk(lmdb, sink); }) / count);
    copied.push_back(secondsFor([&] { printCopy(interprocess, rows.size(), sink); }) / count);
    auto const first = [&](char const* renderer) {
      return runAnew({"--first-render", renderer, std::to_string(workload.groups()),
                      directory.path().native()}) /
             count;
    };
    firstOurs.push_back(first("ours"));
    firstOther.push_back(first("printf"));
  }
  report.ratio(
      {"render-vs-printf", "a row of the group table", "`fprintf` over rows in order", 0.6}, ours,
      printed);
  report.ratio(
      {"render-vs-lmdb-walk", "the same", "LMDB's cursor in key order, and `fprintf`", 1.0}, ours,
      walked);
  report.ratio({"render-vs-interprocess-copy", "the same",
                "Boost.Interprocess: copied out under its lock, sorted, and `fprintf`", 1.0},
               ours, copied);
  report.ratio({"first-render-vs-printf", "the same, in a process's first render", "the same", 0.6},
               firstOurs, firstOther);
  report.amount(
      {"render-private-bytes", "private memory a row at a process's first render", "", 128},
      runAnew({"--first-render", "ours-memory", std::to_string(workload.groups()),
               directory.path().native()}) /
          count);
}

} // namespace Bench
