// SPDX-License-Identifier: Apache-2.0
#include "MapFixture.h"
#include "ReaderFixture.h"
#include <Glarn/ReaderMounter.h>
#include <Orvo/EventLoopTesting.h>
#include <SharedMem/UlmoFile.h>
#include <support/Wait.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Testing;
using Glarn::GlarnType;
namespace EventLoop = Orvo::Platform::EventLoop;

// Tests add this to the timers' clock to make the mounter's fallback timer due at once, without
// waiting for it.
constexpr double remountTime = Glarn::ReaderMounter::remountTime;
static_assert(remountTime > patience, "only the file watch can end a test's wait for a mount");

// Compares the whole content, so a record left over from an earlier table keeps this false just as
// a missing one does.
bool comesToHold(TestMap const& map, Generations const& records) {
  return eventually([&] { return generations(map) == records; });
}

/// Lets everything happen that is under way within this process.
void settle() {
  // What one turn handles can queue more work for the next, so a single poll would not do. Checks
  // that something has not happened rely on these turns.
  for (int turn = 0; turn < 20; ++turn)
    EventLoop::poll();
}

class Mount : public MapFixture, public testing::WithParamInterface<GlarnType> {
protected:
  // True for both kinds of shadow, shadow and keyshadow, which get callbacks and need an answer
  // from the writer.
  static bool shadowing() { return GetParam() != GlarnType::reader; }
  // The mountStatus to wait for: a reader is done at 1, while a shadow goes on to 2 once the
  // writer has answered it.
  static std::uint32_t fullyMounted() { return shadowing() ? 2 : 1; }

  MapPtr follower() {
    // Keeps a second account of the table, built from the callbacks alone, so that a change which
    // reached the map but was not reported shows up. The casts give both branches the same type,
    // as insert and erase return different ones.
    return open(GetParam(), onEveryChange([this](std::uint32_t id, bool present) {
                  present ? void(replayed.insert(id)) : void(replayed.erase(id));
                }));
  }

  // A plain reader must make no callback at all, so for it the set has to stay empty whatever the
  // table holds.
  void expectReplayed(std::set<std::uint32_t> const& ids) const {
    EXPECT_EQ(replayed, shadowing() ? ids : std::set<std::uint32_t>());
  }

  std::set<std::uint32_t> replayed;
};

INSTANTIATE_TEST_SUITE_P(EachMode, Mount,
                         testing::Values(GlarnType::reader, GlarnType::shadow,
                                         GlarnType::keyshadow),
                         testing::PrintToStringParamName());

TEST_P(Mount, FollowsTheWriterThroughItsWholeLife) {
  MapPtr const map = follower();
  EXPECT_EQ(map->mountStatus(), 0);
  MapPtr writer = writerOf({{1, 1}});
  ASSERT_TRUE(comesToHold(*map, {{1, 1}}));
  EXPECT_TRUE(eventually([&] { return map->mountStatus() == fullyMounted(); }));
  EXPECT_EQ(map->ulmoId(), writer->ulmoId());

  // Destroying the writer leaves its files in place. A shadow falls back from 2 to 1 and goes on
  // serving what it has; a reader was at 1 all along.
  writer.reset();
  ASSERT_TRUE(eventually([&] { return map->mountStatus() == 1; }));
  EXPECT_EQ(map->members(), 1);
  // The new writer takes over the files with record 1 in them and adds record 2. The follower has
  // to pick that up on the mapping it has, which the missing detach line in the log shows.
  writer = writerOf({{2, 1}});
  ASSERT_TRUE(comesToHold(*map, {{1, 1}, {2, 1}}));
  EXPECT_FALSE(log.contains("GlarnMap::detach()"));

  writer.reset();
  // Without its buckets the old table cannot be continued, so the next writer starts an empty one.
  // Shadows must then report 1 and 2 as removed, or they would still be in replayed beside 3.
  std::filesystem::remove(file("buckets"));
  writer = writerOf({{3, 1}});
  ASSERT_TRUE(comesToHold(*map, {{3, 1}}));
  expectReplayed({3});

  // Unlike the plain reset above, this takes the table itself away, so followers drop to 0 and
  // shadows report each record as gone.
  writer->cleanupAndDetach();
  ASSERT_TRUE(eventually([&] { return map->mountStatus() == 0; }));
  expectReplayed({});
  writer = writerOf({{4, 1}});
  ASSERT_TRUE(comesToHold(*map, {{4, 1}}));
  expectReplayed({4});
  EXPECT_FALSE(log.contains("corruption"));
}

TEST_P(Mount, ATableOfAnotherFormatIsNotMountedAndSaysSoOnceWithWhatEachSideHas) {
  Orvo::Platform::prefixLevelMaskIs("Glarn-some", Orvo::Platform::defaultLevelMask);
  std::string const ours =
      "this reader reads slots of version 11 with Testing::TestRecord records of 60 bytes in slots "
      "of 80. ";
  struct Case {
    std::function<void(OpenFiles&)> write; ///< As a writer of another version had written it.
    std::string says;
    bool queue = false; ///< Only a shadow reads the notification queue.
  };
  std::vector<Case> const cases{
      {[](OpenFiles& files) { files.slots().version = 12; },
       "it has slots of version 12, and " + ours},
      {[](OpenFiles& files) { files.slots().valueSize = 64; },
       "it has slots of version 11 with Testing::TestRecord records of 64 bytes in slots of 80, "
       "and " +
           ours},
      {[](OpenFiles& files) {
         // Record and slot grow together here, 60 to 68 and 80 to 88, while the case before
         // changes the record size alone. The message has to name both sizes in either case.
         files.slots().valueSize = 68;
         files.slots().slotSize = 88;
       },
       "records of 68 bytes in slots of 88, and " + ours},
      {[](OpenFiles& files) {
         // The literal is copied with its terminating null, 15 characters in all, which cuts off
         // the rest of the longer name Testing::TestRecord.
         std::ranges::copy("Testing::Other", files.slots().valueType.begin());
       },
       "with Testing::Other records of 60 bytes"},
      {[](OpenFiles& files) { files.buckets().version = 3; },
       "it has buckets of version 3, and this reader reads version 2. "},
      {[](OpenFiles& files) { files.conquer(2).version = 8; },
       "it has notification queues of version 8, and this reader reads version 7. ", true},
  };
  for (auto const& [write, says, queue] : cases) {
    if (queue && !shadowing())
      continue;
    SCOPED_TRACE(says);
    // The writer is a temporary and is gone at the end of this statement, so the edits below meet
    // files that nobody is writing.
    writerOf({{1, 1}});
    OpenFiles files(dir.path() / name);
    write(files);
    // An edit of the slots header leaves its hash out of date. It is computed again so that the
    // follower sees a well-formed header of another format and not a damaged one.
    files.slots().hash = files.slots().checksum();

    MapPtr const map = follower();
    // Opening the follower makes the first attempt and the timer makes more. The count of 1 below
    // therefore proves that repeated attempts do not repeat the message.
    for (int attempt = 0; attempt < 3; ++attempt) {
      EventLoop::advanceTimers(remountTime);
      settle();
    }
    EXPECT_EQ(map->mountStatus(), 0);
    EXPECT_EQ(map->members(), 0);
    expectReplayed({});
    EXPECT_EQ(std::ranges::count_if(log.lines(),
                                    [&](auto const& line) {
                                      return line.find(says) != std::string::npos &&
                                             line.find("upgrade the writer and its readers "
                                                       "together") != std::string::npos;
                                    }),
              1);
    // The same explanation must also be left beside the table, where it can be read without the
    // follower's log.
    std::ifstream marker(file("corruption-detected"));
    std::string const reason(std::istreambuf_iterator<char>(marker), {});
    EXPECT_THAT(reason, testing::HasSubstr(says));
  }
}

TEST_P(Mount, TheLastChangesOfAWriterThatIsGoneAreNotLost) {
  MapPtr writer = writerOf({{1, 1}, {2, 1}});
  MapPtr const map = follower();
  // No turn of the event loop lies between this removal and the end of the writer, so the follower
  // has to find the change in the files that are left.
  writer->safeRemove(1);
  writer.reset();
  ASSERT_TRUE(comesToHold(*map, {{2, 1}}));
  settle();
  expectReplayed({2});

  // This one has come and gone before the follower could connect.
  writerOf({{3, 1}});
  ASSERT_TRUE(comesToHold(*map, {{2, 1}, {3, 1}}));
  // The content can be right while a shadow still has notifications to work through, so replayed
  // is checked only after the map is quiet.
  EXPECT_TRUE(eventually([&] { return map->quiesced(); }));
  expectReplayed({2, 3});
}

TEST_P(Mount, ATableMadeAgainUnderTheSameGenerationIsMountedAfresh) {
  MapPtr writer = writerOf({{1, 1}});
  MapPtr const map = follower();
  SharedMem::UlmoId const generation = writer->ulmoId();
  // The follower must have mounted the first table before it is replaced, or there would be no old
  // mapping to mistake for the new one.
  settle();

  writer->cleanupAndDetach();
  // A writer that finds a generation without its table takes the next one.
  auto& handler = Orvo::defaultDebugHandler();
  // Generations go up in steps of 0x10000. With the recorded one set back by a step, the next
  // writer arrives at exactly the generation that the follower has mounted, so that number alone
  // cannot tell the two tables apart.
  SharedMem::UlmoFile::write(handler, {handler, name, true}, generation - 0x10000);
  writer = writerOf({{2, 1}, {3, 1}});
  ASSERT_EQ(writer->ulmoId(), generation);
  ASSERT_TRUE(comesToHold(*map, {{2, 1}, {3, 1}}));
  expectReplayed({2, 3});
}

TEST_P(Mount, AFileThatTheNextWriterHadToMakeAgainIsMountedAfresh) {
  for (char const* const lost : {"buckets", "conquer.1", "conquer.2"}) {
    MapPtr writer = writerOf({});
    MapPtr const map = follower();
    SharedMem::UlmoId const generation = writer->ulmoId();
    writer.reset();
    // Each pass loses one file of an otherwise intact table. The new writer makes it again but
    // keeps the generation, as asserted below, so a follower that compared only generations would
    // stay on the deleted file.
    std::filesystem::remove(file(lost));
    writer = writerOf({});
    ASSERT_EQ(writer->ulmoId(), generation);
    for (std::uint32_t round = 1; round <= 3; ++round) {
      // Writes the same key until the writer has compacted once more, then checks that the
      // follower kept up. Three rounds carry it well past the first use of the file that was made
      // again.
      auto const compactions = writer->writerCounters().compactions;
      while (writer->writerCounters().compactions == compactions)
        writer->safeWrite(TestRecord(1, round));
      ASSERT_TRUE(comesToHold(*map, {{1, round}})) << lost;
    }
    // Removes the table, so that the next pass starts from nothing.
    writer->cleanupAndDetach();
  }
  EXPECT_FALSE(log.contains("corruption"));
}

TEST_P(Mount, AfterAFalseAlarmTheWriterHasItsReadersMountAgainButNotInATightLoop) {
  MapPtr const writer = writerOf({{1, 1}});
  MapPtr const map = follower();
  // The map lets go of the table within this call, which is why members is 0 before any turn of
  // the loop.
  map->corruptionDetected("false alarm");
  EXPECT_EQ(map->members(), 0);
  ASSERT_TRUE(comesToHold(*map, {{1, 1}}));
  EXPECT_FALSE(std::filesystem::exists(file("corruption-detected")));
  EXPECT_GT(writer->writerCounters().sentryEvents, 1);

  EventLoop::advanceTimers(-patience); // However slow this machine is, the pause is not over.
  map->corruptionDetected("another");
  settle();
  EXPECT_EQ(map->mountStatus(), 0);
  // Together with the step back above, the clock is now 1 ahead, which is enough to end the pause.
  // Before that, settle showed that the second alarm had not led to a mount at once.
  EventLoop::advanceTimers(patience + 1);
  EXPECT_TRUE(comesToHold(*map, {{1, 1}}));
}

TEST_P(Mount, WithNoWriterToAnswerACorruptionTheTimerMountsAgain) {
  // This writer is gone again before the maps open, so nobody is there to answer the alarms.
  writerOf({{1, 1}});
  MapPtr const map = open(GlarnType::reader);
  MapPtr const other = follower();
  map->corruptionDetected("false alarm");
  other->corruptionDetected("false alarm");
  settle();
  EXPECT_EQ(map->mountStatus(), 0);

  EventLoop::advanceTimers(remountTime);
  settle();
  // Both maps read the same single record, so the sum is 2 only if each of them has mounted again.
  EXPECT_EQ(map->members() + other->members(), 2);
  EXPECT_TRUE(log.contains("CANARY: Glarn-some/table ReaderMounter::timeout() remounted after 1 "));
  // A shadow is not fully attached without its writer.
  EXPECT_EQ(other->readerCounters().remountTimeouts, shadowing() ? 1 : 0);
}

TEST_P(Mount, AMountThatRanOutOfMemoryIsTriedAgain) {
  MapPtr const writer = writerOf({{1, 1}});
  MapPtr const map = follower();
  // Each round lets one more request through before one is refused: round 0 fails the first, round
  // 1 the second, and so on. The loop ends with the first round in which nothing was refused, so
  // every point of failure on the way has been tried.
  for (int granted = 0;; ++granted) {
    // Without this the map would still be mounted from the round before and would ask for little
    // or no memory.
    map->detach();
    {
      FailingMemory const memory(granted);
      EventLoop::advanceTimers(remountTime);
      settle();
      if (!memory.struck())
        break;
    }
    // The failing memory went out of scope with the block above, so this attempt has all it needs
    // and must succeed.
    EventLoop::advanceTimers(remountTime);
    ASSERT_TRUE(comesToHold(*map, {{1, 1}})) << granted;
    expectReplayed({1});
  }
}

TEST_P(Mount, ARecordMovedBeforeTheWriterHasHeardOfTheShadowIsNotReportedRemoved) {
  Generations records;
  for (std::uint32_t id = 0; id <= 40; ++id)
    records[id] = 1;
  MapPtr const writer = writerOf(records);
  // Between this opening and the last write the loop gets no turn, so the writer does not yet know
  // of the shadow. Record 40 survives throughout, hence its key must not reach onRemove.
  MapPtr const map = open(GetParam(), {.onRemove = [](auto const& key) { EXPECT_NE(key.id, 40); }});
  for (std::uint32_t id = 0; id < 40; ++id)
    writer->safeRemove(id);
  // With no corral, this withdraws the notification of the record's new slot.
  writer->safeWrite(TestRecord(40, 2));
  EXPECT_TRUE(eventually([&] { return map->quiesced() && map->members() == 1; }));
}

TEST_P(Mount, WhileTheSystemRefusesItsFileWatchTheTimerFollowsTheWriter) {
  // No watch can be set on a file that stands where the base directory belongs.
  auto const base = dir.path() / "base";
  // A regular file in the place of a directory makes inotify_add_watch fail with ENOTDIR, the
  // error that the log line is checked for.
  std::ofstream(base).close();
  Mem::baseDirectoryIs(base);
  MapPtr const map = follower();
  EXPECT_TRUE(log.contains(fmt::format("cannot watch {}/{}/ulmo: inotify_add_watch {}: {}",
                                       base.native(), name, base.native(), std::strerror(ENOTDIR))))
      << testing::PrintToString(log.lines());
  std::filesystem::remove(base);
  MapPtr writer = writerOf({{1, 1}});
  // The writer can make the directory now, but the refused watch reports nothing, so the first
  // mount is asked for by hand.
  map->tryAttach();
  ASSERT_TRUE(eventually([&] { return map->mountStatus() == fullyMounted(); }));

  writer->cleanupAndDetach();
  writer = writerOf({{2, 1}});
  // Only the timer can lead the follower to the second table, and it would not be due within the
  // time that the test waits.
  EventLoop::advanceTimers(remountTime);
  EXPECT_TRUE(comesToHold(*map, {{2, 1}}));
}

TEST_P(Mount, TryAttachNeedsNoEventLoop) {
  MapPtr const map = follower();
  map->tryAttach();
  EXPECT_FALSE(log.contains("CANARY"));
  MapPtr const writer = writerOf({{1, 1}});
  map->tryAttach();
  EXPECT_EQ(map->members(), 1);
  // A shadow is fully mounted only once the writer has answered it, which takes the loop.
  EXPECT_TRUE(log.contains(fmt::format("CANARY: mounted {} mountStatus:1", map->rootPath())));
  map->tryAttach();
  // One event for each of the three calls above: without a table, with a new one, and with one
  // that is already mounted.
  EXPECT_EQ(map->readerCounters().mounterEvents, 3);
}

TEST_P(Mount, WaitsWhileNotifyingIsOff) {
  MapPtr const map = follower();
  map->notifying(false);
  MapPtr const writer = writerOf({{1, 1}});
  settle();
  EXPECT_EQ(map->mountStatus(), 0);
  map->notifying(true);
  // There is no turn of the loop before this check, as switching notifying on has to mount the
  // waiting table within the call.
  EXPECT_EQ(map->members(), 1);
}

/// What an owner does from one callback of its shadow.
struct Mischief {
  char const* name;
  // Takes the owner's pointer by reference, so that an entry can destroy the map while one of its
  // own callbacks is still running.
  void (*apply)(std::unique_ptr<TestMap>& map);
};

constexpr Mischief mischiefs[] = {
    {"destroy", [](auto& map) { map.reset(); }},
    {"detach", [](auto& map) { map->detach(); }},
    {"controlDetach", [](auto& map) { map->controlDetach(); }},
    {"corruption", [](auto& map) { map->corruptionDetected("false alarm"); }},
    {"throw", [](auto&) { throw std::runtime_error("owner's fault"); }},
    {"remount",
     [](auto& map) {
       map->detach();
       map->tryAttach();
     }},
    {"reinit",
     [](auto& map) {
       map->controlDetach();
       map->init(GlarnType::keyshadow, false, 0);
     }},
};

class Callbacks : public MapFixture {
protected:
  /// Takes a shadow through a first copy, changes and a remount, with the mischief done in the
  /// callback of that number. False if there were not so many callbacks.
  bool survives(Mischief const& mischief, Glarn::MapDescriptor options, int callback) {
    MapPtr map;
    auto const hook = [&] {
      // Counts down to the chosen callback. With 2 the calls see 2, 1 and 0, and the third
      // strikes; later calls see negative numbers and do nothing.
      if (callback-- == 0)
        mischief.apply(map);
    };
    TestNotify notify = onEveryChange([&](auto...) { hook(); });
    notify.onCollection = hook;
    if (options.asynchronous) {
      // The first ready call only advertises the collection and is not counted; the others go
      // through the hook. The flag is shared, so copies of this function agree on whether that has
      // happened.
      options.onReadyFn = [&, advertised = std::make_shared<bool>()](auto* control, bool ready) {
        if (ready && !std::exchange(*advertised, true))
          control->advertiseCollectionReady();
        else
          hook();
      };
    }
    MapPtr writer = writerOf({{1, 1}, {2, 1}});
    // The map is stored before init runs, since init can already make callbacks and the mischief
    // reaches the map through this variable.
    map = std::make_unique<TestMap>(name, notify);
    try {
      map->init(options);
    } catch (std::runtime_error const&) {
      EXPECT_FALSE(map->initialized());
    }
    settle();
    writer->safeWrite(TestRecord(3, 1));
    writer->safeRemove(1);
    settle();
    writer->cleanupAndDetach();
    writer = writerOf({{4, 1}, {5, 1}});
    settle();

    // Reads whether the strike happened and disarms the hook in one step. Otherwise a callback
    // from the checks or the cleanup below could still strike in a run that had too few.
    bool const struck = std::exchange(callback, -1) < 0;
    // A map that is still initialized must find its way to the last table, with the timer's help
    // if need be. One that was detached for good must stay unmounted, and a destroyed one leaves
    // nothing to check.
    if (map && map->initialized()) {
      EventLoop::advanceTimers(remountTime);
      EXPECT_TRUE(comesToHold(*map, {{4, 1}, {5, 1}}));
    } else if (map) {
      EXPECT_EQ(map->mountStatus(), 0);
    }
    writer->cleanupAndDetach();
    return struck;
  }
};

// Nothing here may touch freed memory, which the sanitized build tells.
TEST_F(Callbacks, MayDoAnythingToTheirMap) {
  // An idle map keeps the process's file watches open, since closing them is slow.
  TestMap idle("idle");
  idle.init(shared(GlarnType::reader));
  for (auto const mode : {GlarnType::shadow, GlarnType::keyshadow}) {
    for (bool const asynchronous : {false, true}) {
      auto options = shared(mode);
      options.asynchronous = asynchronous;
      for (Mischief const& mischief : mischiefs) {
        int callback = 0;
        // Moves the strike one callback further each time, until a run ends without reaching it.
        for (bool struck = true; struck && !HasFailure(); ++callback) {
          SCOPED_TRACE(fmt::format("{} in callback {} of {}", mischief.name, callback, options));
          struck = survives(mischief, options, callback);
        }
        // The last run misses and still adds one, so a value of 8 means that callbacks 0 to 6 were
        // all struck. This keeps the test from passing on a script that hardly calls back.
        ASSERT_GT(callback, 7);
      }
    }
  }
}

TEST_F(Callbacks, InAChangedRootAFailedFirstMountIsNoFailureOfInit) {
  MapPtr const writer = writerOf({{1, 1}});
  // Throws on the first record that is replayed, which makes the mount inside init fail.
  TestMap map(name, onEveryChange([](auto, bool present) {
                if (present)
                  throw Orvo::InvalidInitializeException("cannot mount");
              }));
  EXPECT_THROW(map.init(shared(GlarnType::shadow)), Orvo::InvalidInitializeException);
  ::setenv("Q9_CHROOT", "", 1);
  // While Q9_CHROOT is set, init keeps the same failure to itself and leaves a map that is
  // initialized but not mounted.
  EXPECT_NO_THROW(map.init(shared(GlarnType::shadow)));
  ::unsetenv("Q9_CHROOT");
  EXPECT_TRUE(map.initialized());
  EXPECT_EQ(map.mountStatus(), 0);
}

} // namespace
