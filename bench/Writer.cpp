// What it costs to be the writer: in memory, and at the worst moment.

#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bench {
namespace {

/// The resident memory of this process that no file holds.
double privateBytes() {
  // Otherwise a new table could settle in what an earlier one has freed, and count as nothing.
  ::malloc_trim(0);
  double total = 0, resident = 0, shared = 0;
  std::ifstream("/proc/self/statm") >> total >> resident >> shared;
  check(resident > 0, "/proc/self/statm gives no size");
  return (resident - shared) * ::getpagesize();
}

/// Holes do not count.
double fileBytes(Directory const& directory) {
  double bytes = 0;
  for (auto const& file : std::filesystem::recursive_directory_iterator(directory.path())) {
    struct stat status{};
    Orvo::checked("stat", file.path().native(),
                  [&] { return ::stat(file.path().c_str(), &status); });
    bytes += static_cast<double>(status.st_blocks) * S_BLKSIZE;
  }
  return bytes;
}

void shadowOnRequest(Channel& parent) {
  parent.receive();
  auto const shadow = mountConnectedShadow();
  parent.send();
  parent.receive();
}

/// The most that is seen after filling the table and after each of several passes of updates, which
/// take the queue of changes through both of its files.
double bytesPerSource(Workload const& workload, bool withStoppedShadow) {
  Directory const directory;
  std::optional<Child> shadow;
  if (withStoppedShadow)
    shadow.emplace(shadowOnRequest);

  double const before = privateBytes();
  auto const writer = mount(ZetGlarn::writer);
  if (shadow) {
    shadow->send();
    shadow->receive();
    shadow->stop();
  }

  double most = 0;
  for (int pass = 0; pass < 4; ++pass) {
    publish(*writer, workload.shuffled(pass, pass));
    Orvo::Platform::EventLoop::poll();
    most = std::max(most, privateBytes() - before + fileBytes(directory));
  }
  check(writer->source().size() == workload.size(), "the table is not full");
  check(!shadow || !writer->sourceControl()->quiesced(), "the writer owes the shadow nothing");
  return most / static_cast<double>(workload.size());
}

double longestOf(Records const& records, auto const& operation) {
  double longest = 0;
  for (Source const& record : records)
    longest = std::max(longest, secondsFor([&] { operation(record); }));
  return longest;
}

} // namespace

void measureMemory(Workload const& workload, Report& report) {
  report.amount({"bytes-per-source", "bytes of memory and files for each source", "", 100},
                bytesPerSource(workload, false));
  report.amount({"bytes-per-source-stopped-shadow", "the same while a shadow is stopped", "", 145},
                bytesPerSource(workload, true));
}

void measureLongestWrite(Workload const& workload, Report& report) {
  Samples insert, update, remove;
  for (int round = 0; round < rounds; ++round) {
    Directory const directory;
    auto const writer = mount(ZetGlarn::writer);
    auto const write = [&](Source const& record) { writer->sourceIs(record); };
    auto const erase = [&](Source const& record) { writer->sourceDel(record.key()); };
    insert.push_back(longestOf(workload.shuffled(0, 0), write));
    update.push_back(longestOf(workload.shuffled(1, 1), write));
    check(writer->source().size() == workload.size(), "the table is not full");
    remove.push_back(longestOf(workload.shuffled(1, 2), erase));
    check(writer->source().empty(), "the table is not empty");
  }
  report.amount({"longest-insert-ms", "the longest insertion, ms", "", 50}, median(insert) * 1e3);
  report.amount({"longest-update-ms", "the longest update, ms", "", 50}, median(update) * 1e3);
  report.amount({"longest-remove-ms", "the longest removal, ms", "", 50}, median(remove) * 1e3);
}

} // namespace Bench
