#include "InterprocessStore.h"
#include "LmdbStore.h"
#include "Scenarios.h"
#include "Tables.h"

#include <unordered_map>

namespace Bench {
namespace {

/// The library: a writer, and a reader with a mapping of its own.
class TableStore {
public:
  explicit TableStore(std::filesystem::path const& /*baseDirectory*/) {}

  void write(Source const& record) { writer_->sourceIs(record); }
  bool remove(SourceKey const& key) { return writer_->sourceDel(key).key() == key; }
  Source find(SourceKey const& key) const { return reader_->source(key); }

  void scan(auto const& visit) const {
    for (Source const& record : reader_->source())
      visit(record);
  }

private:
  Zet::Ptr<Status> writer_ = mount(ZetGlarn::writer);
  Zet::Ptr<Status> reader_ = mount(ZetGlarn::reader);
};

/// What is done to each store, every pass in an order of its own.
struct Script {
  explicit Script(Workload const& workload)
      : inserts(workload.shuffled(0, 0)),
        updates(workload.shuffled(1, 1)),
        lookups(workload.shuffled(1, 2)),
        removals(workload.shuffled(1, 3)) {}

  Records inserts, updates, lookups, removals;
};

/// The seconds that one operation of a store takes, round by round.
struct Times {
  Samples insert, update, lookup, scan, remove;
};

/// Sums up a set of records in any order. The times are whole numbers, so the sum is exact.
struct Digest {
  void add(Source const& record) {
    ++count;
    times += record.expiryTime();
  }
  bool operator==(Digest const&) const = default;

  std::size_t count = 0;
  double times = 0;
};

double timeLookups(Records const& records, auto const& find) {
  return secondsForEach(records, [&](Source const& record) {
    check(find(record.key()) == record, "a lookup did not give the record last written");
  });
}

/// Returns the time of the whole walk.
double timeScan(auto const& store, Records const& contents) {
  Digest expected;
  for (Source const& record : contents)
    expected.add(record);
  Digest met;
  double const seconds =
      secondsFor([&] { store.scan([&](Source const& record) { met.add(record); }); });
  check(met == expected, "a walk did not give the records last written");
  return seconds;
}

template <class Store>
void runRound(Script const& script, Times& times) {
  Directory const directory;
  Store store(directory.path());
  auto const write = [&](Source const& record) { store.write(record); };
  auto const find = [&](SourceKey const& key) { return store.find(key); };
  auto const remove = [&](Source const& record) {
    check(store.remove(record.key()), "a removal did not find its record");
  };

  times.insert.push_back(secondsForEach(script.inserts, write));
  // This walk is not counted: it checks the insertions, and faults the reader's pages in.
  timeScan(store, script.inserts);
  times.update.push_back(secondsForEach(script.updates, write));
  times.lookup.push_back(timeLookups(script.lookups, find));
  times.scan.push_back(timeScan(store, script.updates) /
                       static_cast<double>(script.updates.size()));
  times.remove.push_back(secondsForEach(script.removals, remove));
  timeScan(store, {});
}

struct Comparison {
  Times table, lmdb, interprocess;
};

void printRow(std::size_t size, char const* store, Times const& times) {
  fmt::print("{:>9}  {:<14}", size, store);
  for (Samples const& samples :
       {times.insert, times.update, times.lookup, times.scan, times.remove})
    fmt::print("{:>8.0f}", median(samples) * 1e9);
  fmt::print("\n");
}

/// The stores take turns, so that a change in the machine's load falls on all of them.
Comparison compareAt(Workload const& workload) {
  Script const script(workload);
  Comparison result;
  for (int round = 0; round < rounds; ++round) {
    runRound<TableStore>(script, result.table);
    runRound<LmdbStore>(script, result.lmdb);
    runRound<InterprocessStore>(script, result.interprocess);
  }
  printRow(workload.size(), "Mld", result.table);
  printRow(workload.size(), "LMDB", result.lmdb);
  printRow(workload.size(), "Interprocess", result.interprocess);
  return result;
}

} // namespace

void compareStores(Workload const& workload, Report& report) {
  fmt::print("  records  ns for one      insert  update  lookup    scan  remove\n");
  compareAt(Workload(workload.groups() / 128));
  compareAt(Workload(workload.groups() / 8));
  auto const [table, lmdb, interprocess] = compareAt(workload);
  fmt::print("\n");

  report.ratio("insert-vs-lmdb", table.insert, lmdb.insert, 2.0);
  report.ratio("update-vs-lmdb", table.update, lmdb.update, 2.0);
  report.ratio("remove-vs-lmdb", table.remove, lmdb.remove, 2.5);
  report.ratio("lookup-vs-lmdb", table.lookup, lmdb.lookup, 2.2);
  report.ratio("lookup-vs-interprocess", table.lookup, interprocess.lookup, 1.2);
  report.ratio("scan-vs-interprocess", table.scan, interprocess.scan, 1.0);
}

void compareShadow(Workload const& workload, Report& report) {
  Directory const directory;
  Records const inserts = workload.shuffled(0, 0);
  Records const lookups = workload.shuffled(0, 1);

  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, inserts);
  auto const shadow = mount(ZetGlarn::shadow);
  std::unordered_map<SourceKey, SourceState, SourceHash> map;
  for (Source const& record : inserts)
    map.emplace(record.key(), record);

  Samples ours, other;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(timeLookups(lookups, [&](auto const& key) { return shadow->source(key); }));
    other.push_back(timeLookups(lookups, [&](auto const& key) { return map.at(key).record(key); }));
  }
  report.ratio("shadow-vs-unordered-map", ours, other, 0.75);
}

} // namespace Bench
