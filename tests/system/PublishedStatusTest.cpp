// SPDX-License-Identifier: Apache-2.0
// One process publishes all four status tables; this one mounts them in each of the reader modes.

#include <Mld/MldGlarnStatus.h>
#include <Zet/GenericValue.h>
#include <support/EventCounts.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/StatusRecords.h>
#include <support/TableDir.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <optional>
#include <set>

namespace Routing::Mld::Glarn {
namespace {

using Testing::eventually;
using Testing::groupRecord;
using Testing::packetRecord;
using Testing::querierRecord;
using Testing::sourceRecord;
using Counts = Testing::EventCounts::Counts;

/// In each table, the records with the numbers from `first` to just before `last`.
struct Records {
  // `{}` is the empty range, `{0, 100}` means records 0 to 99 in generation 1, and `{290, 300, 2}`
  // the ten from 290 in generation 2.
  unsigned first = 0;
  unsigned last = 0;
  unsigned generation = 1;
};

// All four tables behind one interface. The publisher mounts them to write, the test to read, and
// both check the contents with the same `holdExactly`.
struct Mounts {
  explicit Mounts(ZetGlarn::ZetGlarnType mode)
      : groups(ZetGlarn::mount<Status>(mode, dynamicGroup, "blue")),
        queriers(ZetGlarn::mount<QuerierStatus>(mode, "blue")) {}

  void write(Records records) const {
    for (unsigned n = records.first; n < records.last; ++n) {
      groups->groupIs(groupRecord(n, records.generation));
      groups->sourceIs(sourceRecord(n, records.generation));
      queriers->querierStatisticsRecordIs(querierRecord(n, records.generation));
      queriers->packetStatisticsRecordIs(packetRecord(n, records.generation));
    }
  }

  // The generation in `records` is not used: a record is removed by its key, which is the same in
  // every generation.
  void remove(Records records) const {
    for (unsigned n = records.first; n < records.last; ++n) {
      groups->groupDel(groupRecord(n).key());
      groups->sourceDel(sourceRecord(n).key());
      queriers->querierStatisticsRecordDel(Testing::intfId(n));
      queriers->packetStatisticsRecordDel(Testing::intfId(n));
    }
  }

  bool holdExactly(Records records) const {
    return holds(groups->group(), records, groupRecord) &&
           holds(groups->source(), records, sourceRecord) &&
           holds(queriers->querierStatisticsRecord(), records, querierRecord) &&
           holds(queriers->packetStatisticsRecord(), records, packetRecord);
  }

  // Lets a caller treat the four tables alike, be it to ask whether they are quiesced or to clean
  // them up.
  std::array<ZetGlarn::CollectionControl, 4> controls() const {
    return {groups->groupControl(), groups->sourceControl(),
            queriers->querierStatisticsRecordControl(), queriers->packetStatisticsRecordControl()};
  }

  Zet::Ptr<Status> groups;
  Zet::Ptr<QuerierStatus> queriers;

private:
  /// By lookup and by a walk.
  static bool holds(auto const& table, Records records, auto make) {
    // A multiset, so that a record met twice in the walk is not mistaken for one met once.
    std::multiset<Zet::String> expected;
    for (unsigned n = records.first; n < records.last; ++n) {
      auto const record = make(n, records.generation);
      // Compares the whole record, so one left at an earlier generation fails just as a missing
      // one does.
      if (table[record.key()] != record)
        return false;
      expected.insert(record.stringValue());
    }
    std::multiset<Zet::String> walked;
    for (auto const& record : table)
      walked.insert(record.stringValue());
    // The size that the table states is checked as well, beside what the lookups and the walk have
    // found.
    return walked == expected && table.size() == expected.size();
  }
};

/// Reactor calls, each as the attribute's identifier and the text of the key.
using Calls = std::multiset<std::pair<Zet::AttributeId, Zet::String>>;

// The identifiers are those under which the reactors record their calls. The names are the first
// part of the event counters' names, as in "group" with "Notify".
std::map<Zet::AttributeId, std::string> const tables{{264, "group"},
                                                     {266, "source"},
                                                     {260, "querierStatisticsRecord"},
                                                     {262, "packetStatisticsRecord"}};

// `eachTable("Del", 290)` gives four entries, from "groupDel" to "packetStatisticsRecordDel", each
// with 290.
Counts eachTable(std::string const& event, std::uint64_t count) {
  Counts counts;
  for (auto const& [id, table] : tables)
    counts[table + event] = count;
  return counts;
}

// Records which key was announced, but not whether it was set or removed. The tests learn that
// from the contents of the tables.
struct MembershipReactor : Status::NotifieeConst {
  void onGroup(GroupKey const& key) override { calls.emplace(264, key.stringValue()); }
  void onSource(SourceKey const& key) override { calls.emplace(266, key.stringValue()); }
  Calls calls;
};

struct QuerierReactor : QuerierStatus::NotifieeConst {
  void onQuerierStatisticsRecord(Bexa::IntfId id) override { calls.emplace(260, id.stringValue()); }
  void onPacketStatisticsRecord(Bexa::IntfId id) override { calls.emplace(262, id.stringValue()); }
  Calls calls;
};

struct GenericReactor : Zet::GenericReactor {
  void onAttribute(Zet::Attribute const& attribute, Zet::Generic const& key) override {
    // The text of the generic key must match `stringValue()` of the typed one, because the calls
    // of both kinds of reactor are compared as they are.
    calls.emplace(attribute.id, key->strRep());
  }
  Calls calls;
};

// The publisher runs in a process of its own and takes one prepared step for each message. The
// test process mounts the same tables in the mode under test, with typed and generic reactors on
// them, and after each step compares contents, calls and event counts.
class PublishedStatus : public testing::TestWithParam<ZetGlarn::ZetGlarnType> {
protected:
  using Step = std::function<void(Mounts const&)>;

  /// Kills any earlier publisher. The new one takes a step at each call of `publisherSteps`.
  void startPublisher(std::vector<Step> const& steps) {
    publisher_.emplace([&](Testing::Channel const& test) {
      Mounts const published(ZetGlarn::writer);
      // Sent once all the tables are mounted, so when `startPublisher` returns they exist.
      test.send("mounted");
      for (Step const& step : steps) {
        test.receive();
        step(published);
        // Expectations that fail inside a step are known only to this process. The answer carries
        // them to `publisherSteps`, which expects "done".
        test.send(testing::Test::HasFailure() ? "failed" : "done");
      }
      // After its last step the publisher keeps its tables mounted until it is killed or replaced.
      test.receive();
    });
    publisher_->receive();
  }

  void publisherSteps() {
    publisher_->send("step");
    EXPECT_EQ(publisher_->receive(), "done");
  }

  void killPublisher() { publisher_->kill(); }

  // The reactors are attached straight after the mount. Records that the mount itself brings are
  // counted as events but not passed to them, which is what the first test expects.
  void mountAndListen() {
    mounts_.emplace(GetParam());
    membership_.notifierIs(mounts_->groups);
    membership_.isRegisteredNotifieeIs(true);
    querier_.notifierIs(mounts_->queriers);
    querier_.isRegisteredNotifieeIs(true);
    genericMembership_.notifierIs(Zet::wrap(mounts_->groups));
    genericQuerier_.notifierIs(Zet::wrap(mounts_->queriers));
  }

  bool holdsExactly(Records records) const { return mounts_->holdExactly(records); }

  /// Waits for the tables to hold these records and gives the reactor calls since the last time.
  /// Both kinds of reactor must have had the same ones, each counted as an event.
  Calls callsOnTheWayTo(Records records) {
    // Equal contents alone could be reached before all the announcements are in, so the tables
    // must be quiesced as well.
    EXPECT_TRUE(eventually([&] { return caughtUp() && holdsExactly(records); }));
    Calls calls = take(membership_.calls, querier_.calls);
    EXPECT_EQ(take(genericMembership_.calls, genericQuerier_.calls), calls);
    // Works out from the calls what the counters must show: 200 calls for the group table demand a
    // "groupNotify" of 200. Taking the counts also empties them for the next step.
    Counts counts;
    for (auto const& [id, key] : calls)
      ++counts[tables.at(id) + "Notify"];
    EXPECT_EQ(events.take(), counts);
    return calls;
  }

  static Calls oneCallForEach(Records records) {
    Calls calls;
    // A reader is told of no changes, so for that mode the loop ends at once and the result is
    // empty.
    for (unsigned n = records.first; hears() && n < records.last; ++n)
      calls.insert({{264, groupRecord(n).key().stringValue()},
                    {266, sourceRecord(n).key().stringValue()},
                    {260, Testing::intfId(n).stringValue()},
                    {262, Testing::intfId(n).stringValue()}});
    return calls;
  }

  /// For changes that may be announced more than once: a key shadow cannot tell a record that was
  /// moved, or copied again, from one that has changed.
  static bool covers(Calls const& calls, Records records) {
    // Both multisets are sorted, as `includes` requires. Further calls are allowed, but each of
    // the wanted ones must be there.
    return std::ranges::includes(calls, oneCallForEach(records));
  }

  static bool hears() { return GetParam() != ZetGlarn::reader; }

  Testing::LogCapture log;
  Testing::TableDir dir;
  Testing::EventCounts events;

private:
  bool caughtUp() const {
    // Only the shadow modes are asked; a reader counts as caught up from the start.
    return !hears() || std::ranges::all_of(mounts_->controls(),
                                           [](auto const& control) { return control->quiesced(); });
  }

  // Merging moves the entries over and the exchange hands them out, so both reactors start the
  // next step with nothing recorded.
  static Calls take(Calls& some, Calls& others) {
    some.merge(others);
    return std::exchange(some, {});
  }

  std::optional<Testing::Process> publisher_;
  // Declared before the reactors, so that these are destroyed while the tables they listen to
  // still exist.
  std::optional<Mounts> mounts_;
  MembershipReactor membership_;
  QuerierReactor querier_;
  GenericReactor genericMembership_;
  GenericReactor genericQuerier_;
};

TEST_P(PublishedStatus, IsThereAtTheMountAndEachChangeFollows) {
  startPublisher({
      [](Mounts const& published) { published.write({0, 100}); },
      [](Mounts const& published) { published.write({100, 300}); },
      [](Mounts const& published) { published.write({0, 300, 2}); },
      [&](Mounts const& published) {
        published.remove({0, 290});
        // Runs in the publisher and checks that process's own counts over all four steps: 100 +
        // 200 + 300 = 600 writes and 290 removals for each table, and one notification for each,
        // 890.
        Counts expected = eachTable("Is", 600);
        expected.merge(eachTable("Del", 290));
        expected.merge(eachTable("Notify", 890));
        EXPECT_EQ(events.take(), expected);
      },
  });
  publisherSteps();
  mountAndListen();
  // No waiting here: the publisher had finished its first step before the mount, so the records
  // must be there at once.
  EXPECT_TRUE(holdsExactly({0, 100}));
  EXPECT_EQ(events.take(), hears() ? eachTable("Notify", 100) : Counts());
  // Nothing has changed since the mount, so neither calls nor further events may turn up.
  EXPECT_EQ(callsOnTheWayTo({0, 100}), Calls());

  publisherSteps();
  // Compared exactly: each of the 200 new records is announced once, and the first hundred not
  // again.
  EXPECT_EQ(callsOnTheWayTo({0, 300}), oneCallForEach({100, 300}));
  publisherSteps();
  EXPECT_EQ(callsOnTheWayTo({0, 300, 2}), oneCallForEach({0, 300}));
  publisherSteps();
  // After the removals records 290 to 299 are left, and they may be announced again, so only the
  // 290 removed keys are demanded.
  EXPECT_TRUE(covers(callsOnTheWayTo({290, 300, 2}), {0, 290}));
}

TEST_P(PublishedStatus, AppearsWithItsPublisherAndOutlivesItsRestart) {
  mountAndListen();
  // Mounting before there is a publisher is no error; the tables are simply empty.
  EXPECT_TRUE(holdsExactly({}));
  startPublisher({[](Mounts const& published) { published.write({0, 50}); }});
  publisherSteps();
  EXPECT_TRUE(covers(callsOnTheWayTo({0, 50}), {0, 50}));

  killPublisher();
  // The publisher was killed without a chance to clean up, and the mounted tables must still hold
  // everything.
  EXPECT_TRUE(holdsExactly({0, 50}));
  startPublisher({[](Mounts const& published) {
    // The new publisher must find its predecessor's records before it writes anything itself.
    EXPECT_TRUE(published.holdExactly({0, 50}));
    published.write({0, 60, 2});
    published.remove({0, 10});
  }});
  publisherSteps();
  // Writing 0 to 59 and removing 0 to 9 leaves 10 to 59 in generation 2. All sixty keys were
  // touched, so each must have been announced at least once.
  EXPECT_TRUE(covers(callsOnTheWayTo({10, 60, 2}), {0, 60}));
}

TEST_P(PublishedStatus, IsReplacedWhenItsPublisherStartsFromNothing) {
  startPublisher({[](Mounts const& published) { published.write({0, 50}); },
                  [](Mounts const& published) {
                    for (auto const& control : published.controls())
                      control->cleanupAndDetach();
                  }});
  mountAndListen();
  publisherSteps();
  EXPECT_TRUE(covers(callsOnTheWayTo({0, 50}), {0, 50}));

  publisherSteps();
  startPublisher({[](Mounts const& published) { published.write({50, 70}); }});
  publisherSteps();
  // The fifty old records have to go and twenty new ones to come, so keys 0 to 69 must all be
  // announced although only 50 to 69 remain.
  EXPECT_TRUE(covers(callsOnTheWayTo({50, 70}), {0, 70}));
}

INSTANTIATE_TEST_SUITE_P(Modes, PublishedStatus,
                         testing::Values(ZetGlarn::reader, ZetGlarn::shadow, ZetGlarn::keyshadow),
                         testing::PrintToStringParamName());

} // namespace
} // namespace Routing::Mld::Glarn
