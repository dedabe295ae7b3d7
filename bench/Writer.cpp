// What it costs to be the writer: with readers at work, in memory, and at the worst moment.

#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <optional>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bench {
namespace {

constexpr int busyReaders = 4;

/// Looks records up from each word of the parent to the next, and answers both.
void lookUpOnRequest(Channel& parent, Records const& records) {
  constexpr int batch = 10'000;
  parent.receive();
  auto const reader = mount(ZetGlarn::reader);
  std::size_t next = 0;
  auto const lookUp = [&](std::size_t count) {
    for (; count != 0; --count) {
      SourceKey const& key = records[next++ % records.size()].key();
      Source const found = reader->source(key);
      check(found.key() == key && Workload::whole(found), "a reader got a torn record, or none");
    }
  };
  lookUp(records.size());
  parent.send();

  for (;;) {
    parent.send(parent.receive());
    while (!parent.ready())
      lookUp(batch);
    parent.send(parent.receive());
  }
}

void askAll(std::deque<Child>& children) {
  for (Child& child : children)
    child.send();
  for (Child& child : children)
    child.receive();
}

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

void compareBusy(Workload const& workload, Report& report) {
  Directory const directory;
  std::deque<Child> readers;
  for (int i = 0; i < busyReaders; ++i)
    readers.emplace_back(
        [&](Channel& parent) { lookUpOnRequest(parent, workload.shuffled(0, 3 + i)); });

  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, workload.shuffled(0, 0));
  Records const first = workload.shuffled(1, 1);
  Records const second = workload.shuffled(2, 2);
  askAll(readers);

  Samples busy, alone;
  for (int round = 0; round < rounds; ++round) {
    alone.push_back(publish(*writer, first));
    askAll(readers);
    busy.push_back(publish(*writer, second));
    askAll(readers);
  }
  report.ratio("busy-vs-alone", busy, alone, 0.6);
}

void measureMemory(Workload const& workload, Report& report) {
  report.amount("bytes-per-source", bytesPerSource(workload, false), 100);
  report.amount("bytes-per-source-stopped-shadow", bytesPerSource(workload, true), 145);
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
  report.amount("longest-insert-ms", median(insert) * 1e3);
  report.amount("longest-update-ms", median(update) * 1e3);
  report.amount("longest-remove-ms", median(remove) * 1e3);
}

} // namespace Bench
