// SPDX-License-Identifier: Apache-2.0
#include "Child.h"
#include "HugePages.h"
#include "InterprocessStore.h"
#include "LmdbStore.h"
#include "Scenarios.h"
#include "Tables.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <unordered_map>

namespace Bench {
namespace {

namespace EventLoop = Orvo::Platform::EventLoop;

/// The library: a writer, and a reader with a mapping of its own.
class TableStore {
public:
  /// The table needs no room beforehand.
  TableStore(std::filesystem::path const& /*baseDirectory*/, std::size_t /*records*/) {}

  void write(Source const& record) { writer_->sourceIs(record); }
  bool remove(SourceKey const& key) { return writer_->sourceDel(key).key() == key; }
  Source find(SourceKey const& key) const { return reader_->source(key); }

  void scan(auto const& visit) const {
    for (Source const& record : reader_->source())
      visit(record);
  }

  bool quiesced() const { return writer_->sourceControl()->quiesced(); }

private:
  Zet::Ptr<Status> writer_ = mount(ZetGlarn::writer);
  Zet::Ptr<Status> reader_ = mount(ZetGlarn::reader);
};

/// A reader of the table in another process.
class TableReader {
public:
  explicit TableReader(std::filesystem::path const& /*baseDirectory*/) {}

  Source find(SourceKey const& key) const { return reader_->source(key); }

private:
  Zet::Ptr<Status> reader_ = mount(ZetGlarn::reader);
};

void followAsShadow(Channel& writer) {
  writer.receive();
  auto const shadow = mountConnectedShadow();
  writer.send();
  EventLoop::run();
}

/// The library as a daemon runs it: a shadow in another process follows each change, and the
/// writer turns its event loop between batches of writes, where it serves the shadow.
class FollowedTableStore {
public:
  FollowedTableStore(std::filesystem::path const& baseDirectory, std::size_t records)
      : table_(baseDirectory, records) {
    shadow_.send();
    shadow_.receive();
  }

  void write(Source const& record) {
    table_.write(record);
    turn();
  }
  bool remove(SourceKey const& key) {
    bool const removed = table_.remove(key);
    turn();
    return removed;
  }
  Source find(SourceKey const& key) const { return table_.find(key); }
  void scan(auto const& visit) const { table_.scan(visit); }

  /// Lets the shadow catch up, so that each pass starts with nothing owed.
  void settle() {
    check(EventLoop::runUntil([&] { return table_.quiesced(); }, patience),
          "the shadow does not catch up");
  }

private:
  void turn() {
    if (++writes_ % writesInATurn == 0)
      EventLoop::poll();
  }

  Child shadow_{followAsShadow};
  TableStore table_;
  std::size_t writes_ = 0;
};

/// What is done to each store, every pass in an order of its own.
/// Every record is inserted and updated. Lookups and removals take a random sample of at most the
/// configured size, whose mean is the mean of all, so that the largest size takes minutes, not half
/// an hour; lookups of absent keys a quarter of that.
struct Script {
  explicit Script(Workload const& workload)
      : inserts(workload.shuffled(0, 0)),
        updates(workload.shuffled(1, 1)),
        lookups(sample(workload.shuffled(1, 2), 1)),
        removals(sample(workload.shuffled(1, 3), 1)),
        misses(sample(workload.absent(5), 4)) {}

  static Records sample(Records records, std::size_t part) {
    records.resize(std::min<std::size_t>(records.size(), Status::sourceTableSize()) / part);
    return records;
  }

  Records inserts, updates, lookups, removals, misses;
};

/// The seconds that one operation of a store takes, round by round, and the bytes of memory and
/// files that it holds for each record once all are in and updated.
struct Times {
  Samples insert, update, lookup, miss, scan, remove, bytes;
};

/// Sums up a set of records in any order. The times are whole numbers, so the sum is exact.
struct Digest {
  Digest() = default;
  explicit Digest(Records const& records) {
    for (Source const& record : records)
      add(record);
  }

  void add(Source const& record) {
    ++count;
    times += record.expiryTime();
  }
  void remove(Source const& record) {
    --count;
    times -= record.expiryTime();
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

double timeMisses(Records const& absent, auto const& find) {
  return secondsForEach(absent, [&](Source const& record) {
    check(find(record.key()).key() != record.key(), "a lookup found a record never written");
  });
}

/// Returns the time of the whole walk.
double timeScan(auto const& store, Digest const& expected) {
  Digest met;
  double const seconds =
      secondsFor([&] { store.scan([&](Source const& record) { met.add(record); }); });
  check(met == expected, "a walk did not give the records last written");
  return seconds;
}

void settle(auto& store) {
  if constexpr (requires { store.settle(); })
    store.settle();
}

template <class Store>
void runRound(Script const& script, Times& times) {
  Directory const directory;
  double const before = privateBytes();
  Store store(directory.path(), script.inserts.size());
  auto const write = [&](Source const& record) { store.write(record); };
  auto const find = [&](SourceKey const& key) { return store.find(key); };
  auto const remove = [&](Source const& record) {
    check(store.remove(record.key()), "a removal did not find its record");
  };

  times.insert.push_back(secondsForEach(script.inserts, write));
  settle(store);
  // This walk is not counted: it checks the insertions, and faults the reader's pages in.
  timeScan(store, Digest(script.inserts));
  times.update.push_back(secondsForEach(script.updates, write));
  settle(store);
  times.bytes.push_back((privateBytes() - before + fileBytes(directory.path())) /
                        static_cast<double>(script.updates.size()));
  times.lookup.push_back(timeLookups(script.lookups, find));
  times.miss.push_back(timeMisses(script.misses, find));
  Digest contents(script.updates);
  times.scan.push_back(timeScan(store, contents) / static_cast<double>(script.updates.size()));
  times.remove.push_back(secondsForEach(script.removals, remove));
  settle(store);
  for (Source const& record : script.removals)
    contents.remove(record);
  timeScan(store, contents);
}

struct Comparison {
  Times table, followed, lmdb, interprocess;
};

void printRow(std::size_t size, char const* store, Times const& times) {
  fmt::print("{:>9}  {:<14}", size, store);
  for (Samples const& samples :
       {times.insert, times.update, times.lookup, times.miss, times.scan, times.remove})
    fmt::print("{:>8.0f}", median(samples) * 1e9);
  fmt::print("{:>8.0f}\n", median(times.bytes));
}

/// The stores take turns, so that a change in the machine's load falls on all of them.
Comparison compareAt(Workload const& workload) {
  Script const script(workload);
  Comparison result;
  for (int round = 0; round < rounds; ++round) {
    runRound<TableStore>(script, result.table);
    runRound<FollowedTableStore>(script, result.followed);
    runRound<LmdbStore>(script, result.lmdb);
    runRound<InterprocessStore>(script, result.interprocess);
  }
  printRow(workload.size(), "Mld", result.table);
  printRow(workload.size(), "Mld, followed", result.followed);
  printRow(workload.size(), "LMDB", result.lmdb);
  printRow(workload.size(), "Interprocess", result.interprocess);
  return result;
}

constexpr int busyReaders = 4;

/// Looks records up between two words of the parent, and answers with the mean time of a lookup.
void lookUpWhenAsked(Channel& parent, Records const& records, auto const& open) {
  constexpr std::size_t batch = 1000;
  parent.receive();
  auto const store = open();
  std::size_t next = 0;
  auto const lookUp = [&](std::size_t count) {
    for (; count != 0; --count) {
      SourceKey const& key = records[next++ % records.size()].key();
      Source const found = store.find(key);
      check(found.key() == key && Workload::whole(found), "a reader got a torn record, or none");
    }
  };
  lookUp(records.size());
  parent.send();
  for (;;) {
    parent.receive();
    std::size_t const first = next;
    double const seconds = secondsFor([&] {
      while (!parent.ready())
        lookUp(batch);
    });
    parent.receive();
    parent.send(seconds / static_cast<double>(next - first));
  }
}

void tellAll(std::deque<Child>& children) {
  for (Child& child : children)
    child.send();
}

/// The writer's updates alone and beside four readers, and the readers' lookups meanwhile, and
/// again while the writer runs at a tenth of its speed.
struct Busy {
  Samples alone, busy, lookup, lookupBesideSlowWrites;
};

/// Writes as a daemon that does other work between its changes: each batch is followed by nine
/// times as long without a write.
void writeAtATenth(Records const& records, auto const& write) {
  constexpr std::size_t batch = 100;
  for (std::size_t first = 0; first < records.size(); first += batch) {
    std::size_t const end = std::min(records.size(), first + batch);
    double const seconds = secondsFor([&] {
      for (std::size_t next = first; next != end; ++next)
        write(records[next]);
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(9 * seconds));
  }
}

double meanOfReaders(std::deque<Child>& readers) {
  double sum = 0;
  for (Child& reader : readers)
    sum += reader.receive();
  return sum / busyReaders;
}

template <class Store>
Busy lookUpBesideWrites(Workload const& workload, auto const& openReader) {
  Directory const directory;
  std::deque<Child> readers;
  for (int i = 0; i < busyReaders; ++i)
    readers.emplace_back([&](Channel& parent) {
      lookUpWhenAsked(parent, workload.shuffled(0, 4 + i), [&] { return openReader(directory); });
    });

  Store store(directory.path(), workload.size());
  auto const write = [&](Source const& record) { store.write(record); };
  for (Source const& record : workload.shuffled(0, 0))
    write(record);
  tellAll(readers);
  for (Child& reader : readers)
    reader.receive();

  Busy result;
  for (int round = 0; round < rounds; ++round) {
    Records const first = workload.shuffled(2 * round + 1, 1);
    Records const second = workload.shuffled(2 * round + 2, 2);
    result.alone.push_back(secondsForEach(first, write));
    tellAll(readers);
    result.busy.push_back(secondsForEach(second, write));
    tellAll(readers);
    result.lookup.push_back(meanOfReaders(readers));

    // A tenth of the records, so that this takes as long as the full-speed round.
    Records slow = workload.shuffled(2 * rounds + round + 1, 3);
    slow.resize(slow.size() / 10);
    tellAll(readers);
    writeAtATenth(slow, write);
    tellAll(readers);
    result.lookupBesideSlowWrites.push_back(meanOfReaders(readers));
  }
  return result;
}

} // namespace

void compareStores(Workload const& workload, Report& report) {
  fmt::print("  records  ns for one      insert  update  lookup    miss    scan  remove   bytes\n");
  compareAt(Workload(workload.groups() / 128));
  compareAt(Workload(workload.groups() / 8));
  auto const [table, followed, lmdb, interprocess] = compareAt(workload);
  fmt::print("\n");

  constexpr std::string_view
      mapPeer = "a Boost.Interprocess map behind a process-shared reader-writer lock",
      lmdbPeer = "LMDB (no sync, write map, a transaction each)";
  report.ratio({"insert-vs-lmdb", "insert", lmdbPeer, 2.0}, table.insert, lmdb.insert);
  report.ratio({"update-vs-lmdb", "update", "LMDB", 2.0}, table.update, lmdb.update);
  report.ratio({"remove-vs-lmdb", "remove", "LMDB", 2.5}, table.remove, lmdb.remove);
  report.ratio({"lookup-vs-lmdb", "lookup", "LMDB", 2.2}, table.lookup, lmdb.lookup);
  report.ratio({"miss-vs-lmdb", "lookup of a key that is absent", "LMDB", 2.2}, table.miss,
               lmdb.miss);
  report.ratio({"scan-vs-lmdb", "walk, in hash order", "LMDB, in key order", 0.6}, table.scan,
               lmdb.scan);
  report.ratio({"insert-vs-interprocess", "insert", mapPeer, 1.2}, table.insert,
               interprocess.insert);
  report.ratio({"update-vs-interprocess", "update", "the Boost.Interprocess map", 1.2},
               table.update, interprocess.update);
  report.ratio({"update-followed-vs-interprocess",
                "update, with a shadow following and the event loop turning",
                "the Boost.Interprocess map", 1.0},
               followed.update, interprocess.update);
  report.ratio({"remove-vs-interprocess", "remove", "the Boost.Interprocess map", 1.2},
               table.remove, interprocess.remove);
  report.ratio({"lookup-vs-interprocess", "lookup", "the Boost.Interprocess map", 1.2},
               table.lookup, interprocess.lookup);
  report.ratio(
      {"miss-vs-interprocess", "lookup of a key that is absent", "the Boost.Interprocess map", 1.2},
      table.miss, interprocess.miss);
  report.ratio({"scan-vs-interprocess", "walk", "the Boost.Interprocess map", 1.0}, table.scan,
               interprocess.scan);
  report.amount({"bytes-per-source-stored",
                 "bytes of memory and files for each source, inserted and updated once", "", 0},
                median(table.bytes));
  report.amount({"bytes-per-source-lmdb", "the same in LMDB", "", 0}, median(lmdb.bytes));
  report.amount({"bytes-per-source-interprocess", "the same in the Boost.Interprocess map", "", 0},
                median(interprocess.bytes));
}

void compareBusy(Workload const& workload, Report& report) {
  Busy const table = lookUpBesideWrites<TableStore>(
      workload, [](Directory const& directory) { return TableReader(directory.path()); });
  Busy const map = lookUpBesideWrites<InterprocessStore>(workload, [](Directory const& directory) {
    return InterprocessStore(directory.path(), InterprocessStore::Existing());
  });
  report.ratio({"lookup4-vs-interprocess", "lookup in each of four readers during updates",
                "the Boost.Interprocess map", 1.2},
               table.lookup, map.lookup);
  report.ratio({"lookup4-slow-writer-vs-interprocess",
                "lookup in each of four readers during updates at a tenth of the speed",
                "the Boost.Interprocess map", 1.2},
               table.lookupBesideSlowWrites, map.lookupBesideSlowWrites);
  report.ratio({"busy-vs-alone", "update beside four busy readers", "update alone", 0.6},
               table.busy, table.alone);
}

void compareShadow(Workload const& workload, Report& report) {
  Directory const directory;
  Records const inserts = workload.shuffled(0, 0);
  Records const lookups = workload.shuffled(0, 1);

  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, inserts);
  auto const shadow = mount(ZetGlarn::shadow);
  // The shadow's memory takes huge pages, and so does theirs.
  HugePages pages(workload.size() * 512);
  using Allocator = HugePages::Allocator<std::pair<SourceKey const, SourceState>>;
  std::unordered_map<SourceKey, SourceState, SourceHash, std::equal_to<SourceKey>, Allocator> map(
      inserts.size(), SourceHash(), std::equal_to<SourceKey>(), Allocator(pages));
  boost::unordered_flat_map<SourceKey, SourceState, SourceHash, std::equal_to<SourceKey>, Allocator>
      flatMap(inserts.size(), SourceHash(), std::equal_to<SourceKey>(), Allocator(pages));
  for (Source const& record : inserts) {
    map.emplace(record.key(), record);
    flatMap.emplace(record.key(), record);
  }

  Samples ours, other, flat;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(timeLookups(lookups, [&](auto const& key) { return shadow->source(key); }));
    other.push_back(timeLookups(lookups, [&](auto const& key) { return map.at(key).record(key); }));
    flat.push_back(
        timeLookups(lookups, [&](auto const& key) { return flatMap.at(key).record(key); }));
  }
  report.ratio({"shadow-vs-unordered-map", "lookup in a shadow", "`std::unordered_map`", 0.75},
               ours, other);
  report.ratio({"shadow-vs-flat-map", "lookup in a shadow", "`boost::unordered_flat_map`", 0.75},
               ours, flat);
}

} // namespace Bench
