// SPDX-License-Identifier: Apache-2.0
// Growths are set up ahead, over the insertions before them; whatever happens to the table
// meanwhile, the growth must leave every chain whole.

#include "WriterFixture.h"
#include <support/LogCapture.h>
#include <support/TestReader.h>

#include <algorithm>
#include <functional>
#include <map>

namespace Testing {
namespace {

class WriterGrowthTest : public WriterFixture {
protected:
  /// Keys of one bucket of 64 that stay there when the buckets double, and that go.
  static TestKey staying(std::uint32_t n) { return {5000 + n, bucket | n << 7}; }
  static TestKey going(std::uint32_t n) { return {6000 + n, bucket | 64 | n << 7}; }

  /// The writer, a reader and a successor all find the same records.
  void expectWhole(std::vector<TestRecord> const& expected) {
    EXPECT_TRUE(writer->validate());
    EXPECT_EQ(recordsOf(*writer), expected);
    TestReader reader(handler, name);
    ASSERT_TRUE(reader.initialize());
    EXPECT_EQ(recordsOf(reader), expected);
    for (TestRecord const& record : expected) {
      bool found = false;
      EXPECT_EQ(reader.lookup(record.key(), found, nullptr), record);
      EXPECT_EQ(get(record.key()), record);
    }
  }

  static constexpr std::uint32_t bucket = 5;
};

/// 4,096 slots shrink to 2,048 once fewer than 1,024 are occupied. From 1,280 on, the slots above
/// 2,048 are moved ahead, a batch of 256 at every 32 removals.
class WriterShrinkTest : public WriterFixture {
protected:
  WriterShrinkTest() { options.maxSize = 8192; }

  void startAnew() {
    std::filesystem::remove_all(directory());
    open();
    model.clear();
  }

  /// A table of the keys whose ids leave 0 to 4 divided by 16, with the first batch moved.
  void fillAndEmptyToTheFirstBatch() {
    for (std::uint32_t id = 0; id < 4096; ++id)
      add(id);
    ASSERT_EQ(writer->capacity(), 4096U);
    for (std::uint32_t id = 0; id < 4096; ++id)
      if (id % 16 >= 5)
        drop(id);
    drop(0);
    ASSERT_EQ(writer->members(), 1279U);
  }

  void add(std::uint32_t id) {
    put(id);
    model.insert_or_assign(id, TestRecord(id, 1));
  }
  void drop(std::uint32_t id) {
    EXPECT_TRUE(erase(id));
    model.erase(id);
  }
  void add(TestKey const& key) {
    put(key);
    model.insert_or_assign(key.id, TestRecord(key, 1));
  }
  void drop(TestKey const& key) {
    EXPECT_TRUE(erase(key));
    model.erase(key.id);
  }

  /// Keys of bucket 5 of 4,096 and of its partner 2,053, in table order within each bucket, from
  /// the other keys' hashes apart.
  static TestKey lower(std::uint32_t n) {
    return {9000 + n, Orvo::Util::reverse(0xA0000000 | (n + 1) << 4)};
  }
  static TestKey upper(std::uint32_t n) {
    return {9100 + n, Orvo::Util::reverse(0xA0100000 | (n + 1) << 4)};
  }
  std::uint32_t bucketCount() const {
    return file("buckets").get(offsetof(Glarn::BucketTable::Header, numBuckets) + 4);
  }

  struct Change {
    char const* what;
    std::function<void()> change;
  };
  /// What may happen to the pair while their chains are joined, the lower one running on into the
  /// upper: the tables hold the keys 1 and 2 of each.
  std::vector<Change> changesOfAJoinedPair() {
    return {
        {"nothing", [] {}},
        {"insertions that end the lower chain and begin it", [&] { add(lower(3)), add(lower(0)); }},
        {"insertions that begin the upper chain and end it", [&] { add(upper(0)), add(upper(3)); }},
        {"removal of the slot at the join", [&] { drop(lower(2)); }},
        {"removal of the first slot of the upper chain", [&] { drop(upper(1)); }},
        {"the lower chain emptied", [&] { drop(lower(1)), drop(lower(2)); }},
        {"the upper chain emptied and begun again",
         [&] { drop(upper(1)), drop(upper(2)), add(upper(0)); }},
        {"a writer restarted", [&] { open(); }},
    };
  }
  /// Down to fewer than `count` keys, in the order of their ids.
  void dropUntil(std::uint32_t count) {
    while (writer->members() >= count)
      drop(model.begin()->first);
  }

  /// Slots in the file from `begin` that are occupied.
  std::uint32_t occupiedFrom(std::uint32_t begin, std::uint32_t end) const {
    MappedFile const slots = file("slots");
    std::uint32_t occupied = 0;
    for (std::uint32_t index = begin; index < end; ++index)
      occupied += slots.get(stateAt(index)) & 1;
    return occupied;
  }

  /// The writer, a reader, lookups and, if asked, a successor all hold what the model holds.
  void expectTrue(bool successor = true) {
    std::vector<TestRecord> expected;
    for (auto const& [id, record] : model)
      expected.push_back(record);
    auto const sorted = [](std::vector<TestRecord> records) {
      std::ranges::sort(records, {}, [](TestRecord const& record) { return record.key().id; });
      return records;
    };
    EXPECT_TRUE(writer->validate());
    EXPECT_EQ(sorted(recordsOf(*writer)), expected);
    TestReader reader(handler, name);
    ASSERT_TRUE(reader.initialize());
    EXPECT_EQ(sorted(recordsOf(reader)), expected);
    for (TestRecord const& record : expected) {
      bool found = false;
      EXPECT_EQ(reader.lookup(record.key(), found, nullptr), record);
    }
    if (!successor)
      return;
    open();
    EXPECT_EQ(sorted(recordsOf(*writer)), expected);
  }

  std::map<std::uint32_t, TestRecord> model;
};

// 48 of 64 buckets in use is where the doubling to 128 is set up, all at once at this size.
TEST_F(WriterGrowthTest, AChangeOfAPreparedChainBeforeTheDoublingKeepsItTrue) {
  struct Case {
    char const* what;
    std::function<void()> change;
  };
  std::vector<Case> const cases{
      {"insertions into the half that goes", [&] { put(going(2)), put(going(3)); }},
      {"insertions into the half that stays", [&] { put(staying(2)), put(staying(3)); }},
      {"removals of the slot at the cut", [&] { erase(staying(1)), erase(staying(0)); }},
      {"removals of the first slot that goes", [&] { erase(going(0)), erase(going(1)); }},
      {"the chain emptied and filled again",
       [&] {
         for (std::uint32_t n = 0; n < 2; ++n)
           erase(staying(n)), erase(going(n));
         put(going(4)), put(staying(4));
       }},
  };
  for (auto const& test : cases) {
    SCOPED_TRACE(test.what);
    std::filesystem::remove_all(directory());
    open();
    for (std::uint32_t n = 0; n < 2; ++n)
      put(staying(n)), put(going(n));
    putRange(0, 46);
    ASSERT_EQ(file("buckets").get(offsetof(Glarn::BucketTable::Header, numBuckets) + 4), 64U);
    put(46);
    put(47);
    test.change();
    for (std::uint32_t id = 48; id < 80; ++id)
      put(id);
    ASSERT_EQ(file("buckets").get(offsetof(Glarn::BucketTable::Header, numBuckets) + 4), 128U);
    expectWhole(recordsOf(*writer));
    // Each half again, from the keys that it now holds.
    std::vector<TestRecord> expected = recordsOf(*writer);
    open();
    expectWhole(expected);
  }
}

// The doubling to 2048 buckets is set up 256 buckets at a time, from 1536 records on.
TEST_F(WriterGrowthTest, ARestartedWriterSetsUpAgainWhatItsPredecessorHadSetUp) {
  options.maxSize = 4096;
  open();
  std::vector<TestKey> keys;
  keys.reserve(1600);
  for (std::uint32_t id = 0; id < 1600; ++id)
    keys.emplace_back(id, id * 0x9E3779B1U);
  for (TestKey const& key : keys)
    put(key);
  open();
  // Slots that the chains before the cut end in, whose new heads the predecessor had set.
  for (std::uint32_t id = 0; id < 1600; id += 3)
    erase(keys[id]);
  for (std::uint32_t id = 1600; id < 2800; ++id)
    put(TestKey(id, id * 0x9E3779B1U));
  ASSERT_EQ(file("buckets").get(offsetof(Glarn::BucketTable::Header, numBuckets) + 4), 4096U);
  expectWhole(recordsOf(*writer));
  EXPECT_EQ(writer->members(), 2800U - 534U);
}

TEST_F(WriterGrowthTest, MemoryThatRunsOutWhileAGrowthIsSetUpLeavesTheTableWhole) {
  LogCapture const log;
  int granted = 0;
  for (bool struck = true; struck && !HasFailure(); ++granted) {
    SCOPED_TRACE(granted);
    std::filesystem::remove_all(directory());
    open();
    putRange(0, 20);
    std::vector<std::uint32_t> refused;
    {
      FailingMemory const memory(granted);
      // Through the growths of both files to 128 and the queue's.
      for (std::uint32_t id = 20; id < 130; ++id) {
        try {
          put(id);
        } catch (Orvo::MemoryResourceException const&) {
          refused.push_back(id);
        }
      }
      struck = memory.struck();
    }
    EXPECT_TRUE(writer->validate());
    EXPECT_EQ(writer->members(), 130 - refused.size());
    for (std::uint32_t id : refused)
      put(id);
    std::vector<TestRecord> const all = recordsOf(*writer);
    EXPECT_EQ(all.size(), 130U);
    expectWhole(all);
  }
  EXPECT_GT(granted, 5);
}

TEST_F(WriterShrinkTest, AChangeWhileAShrinkIsSpreadKeepsTheTableTrue) {
  struct Case {
    char const* what;
    std::function<void()> change;
  };
  std::vector<Case> const cases{
      {"nothing", [] {}},
      {"removal of a slot moved ahead", [&] { drop(2292); }},
      {"removal of the slot where the moves go on", [&] { drop(2304); }},
      {"insertions",
       [&] {
         for (std::uint32_t id = 5000; id < 5300; ++id)
           add(id);
       }},
      {"a writer restarted", [&] { open(); }},
  };
  for (auto const& test : cases) {
    SCOPED_TRACE(test.what);
    startAnew();
    fillAndEmptyToTheFirstBatch();
    EXPECT_EQ(occupiedFrom(2048, 2304), 0U);
    EXPECT_EQ(occupiedFrom(2304, 4096), 560U);
    test.change();
    EXPECT_EQ(occupiedFrom(2048, 2304), 0U);
    expectTrue(false);
    dropUntil(1040);
    EXPECT_EQ(occupiedFrom(2048, 4096), 0U);
    EXPECT_EQ(writer->capacity(), 4096U);
    dropUntil(1024);
    EXPECT_EQ(writer->capacity(), 2048U);
    expectTrue();
  }
}

// With a follower connected, a batch waits until the follower has read the moves before it, as a
// shrink does, and the shrink then does what is left.
TEST_F(WriterShrinkTest, AFollowerHoldsBackEachBatchUntilItHasReadTheLast) {
  open();
  ScriptedReader reader(handler, name);
  fillAndEmptyToTheFirstBatch();
  ASSERT_NE(queue().corralStart, 0U);
  dropUntil(1100);
  EXPECT_EQ(occupiedFrom(2304, 4096), 560U);
  reader.report(writer->sequence());
  EXPECT_EQ(occupiedFrom(2048, 2560), 0U);
  EXPECT_EQ(occupiedFrom(2560, 4096), 480U);
  dropUntil(1024);
  EXPECT_EQ(writer->capacity(), 4096U);
  reader.report(writer->sequence());
  EXPECT_EQ(writer->capacity(), 2048U);
  expectTrue();
}

// A follower keeps the queue growing under updates, and reads now and then so that the batches go
// on.
TEST_F(WriterShrinkTest, MemoryThatRunsOutWhileAShrinkIsSpreadLeavesTheTableWhole) {
  LogCapture const log;
  int granted = 0;
  for (bool struck = true; struck && !HasFailure(); ++granted) {
    SCOPED_TRACE(granted);
    startAnew();
    ScriptedReader reader(handler, name);
    fillAndEmptyToTheFirstBatch();
    std::vector<std::uint32_t> ids;
    for (auto it = model.begin(); ids.size() < 300; ++it)
      ids.push_back(it->first);
    std::uint32_t const updated = model.rbegin()->first;
    std::vector<std::uint32_t> refused;
    {
      FailingMemory const memory(granted);
      // Through the second batch and the shrink.
      for (std::size_t n = 0; n < ids.size(); ++n) {
        try {
          erase(ids[n]);
          model.erase(ids[n]);
        } catch (Orvo::MemoryResourceException const&) {
          refused.push_back(ids[n]);
        }
        for (std::uint32_t generation = 2; generation < 18; ++generation) {
          try {
            put(updated, generation);
            model.insert_or_assign(updated, TestRecord(updated, generation));
          } catch (Orvo::MemoryResourceException const&) {
          }
        }
        if (n % 32 == 31)
          reader.report(writer->sequence());
      }
      struck = memory.struck();
    }
    EXPECT_TRUE(writer->validate());
    for (std::uint32_t id : refused)
      drop(id);
    reader.report(writer->sequence());
    EXPECT_EQ(writer->capacity(), 2048U);
    expectTrue();
  }
  EXPECT_GT(granted, 1);
}

// A writer of another kind may have left its free slots in any order. The first shrink then reads
// the whole table, and leaves them in order for the next.
TEST_F(WriterShrinkTest, AFreeListInAnotherOrderIsPutInOrderByTheNextShrink) {
  open();
  for (std::uint32_t id = 0; id < 8192; ++id)
    add(id);
  dropUntil(3000);
  {
    MappedFile slots = file("slots");
    std::vector<std::uint32_t> free;
    for (std::uint32_t index = slots.get(168); index != none; index = slots.get(nextAt(index)))
      free.push_back(index);
    std::ranges::reverse(free);
    slots.set(168, free.front());
    for (std::size_t at = 0; at < free.size(); ++at)
      slots.set(nextAt(free[at]), at + 1 < free.size() ? free[at + 1] : none);
  }
  open();
  dropUntil(2048);
  EXPECT_EQ(writer->capacity(), 4096U);
  expectTrue();

  MappedFile const slots = file("slots");
  unsigned rank = 0;
  for (std::uint32_t index = slots.get(168); index != none; index = slots.get(nextAt(index))) {
    EXPECT_GE(std::bit_width(index), rank) << index;
    rank = std::bit_width(index);
  }
  dropUntil(1040);
  EXPECT_EQ(occupiedFrom(2048, 4096), 0U);
  dropUntil(1024);
  EXPECT_EQ(writer->capacity(), 2048U);
  expectTrue();
}

// 2,048 buckets double at the 2,049th record, and are cut as joins are taken apart: 256 at each
// insertion after it, from the last down, so that bucket 5 stays joined to 2,053 for seven more.
TEST_F(WriterShrinkTest, AChangeOfAChainNotYetCutAfterTheDoublingKeepsItTrue) {
  std::uint32_t next = 0;
  auto const addOther = [&] {
    for (;; ++next) {
      if (TestKey const key(next, next * 0x9E3779B1U); key.hash() % 2048 != 5) {
        add(key);
        ++next;
        return;
      }
    }
  };
  // The links in the slot file that end bucket 5 where bucket 2,053 begins.
  auto const cutsOfBucket5 = [&] {
    MappedFile const slots = file("slots");
    std::uint32_t found = 0;
    for (std::uint32_t index = 0; slotAt(index + 1) <= slots.bytes().size(); ++index)
      found +=
          (slots.get(stateAt(index)) & 1) != 0 && slots.get(nextAt(index)) == (0x80000000 | 2053);
    return found;
  };
  std::vector<Change> cases = changesOfAJoinedPair();
  // Through the slot shrink's moves, and a halving that finds every chain joined.
  cases.push_back({"removals until the buckets halve", [&] {
                     while (writer->members() >= 1023)
                       drop(model.begin()->second.key());
                     EXPECT_EQ(bucketCount(), 2048U);
                   }});
  for (auto const& test : cases) {
    SCOPED_TRACE(test.what);
    startAnew();
    next = 0;
    while (model.size() < 2044)
      addOther();
    for (std::uint32_t n = 1; n < 3; ++n)
      add(lower(n)), add(upper(n));
    ASSERT_EQ(bucketCount(), 2048U);
    addOther();
    ASSERT_EQ(bucketCount(), 4096U);
    ASSERT_EQ(cutsOfBucket5(), 0U);
    test.change();
    expectTrue(false);
    for (std::uint32_t n = 0; n < 8; ++n)
      addOther();
    bool const cutInASlot =
        bucketCount() == 4096 && std::ranges::any_of(model, [](auto const& entry) {
          return entry.first >= 9000 && entry.first < 9100;
        });
    EXPECT_EQ(cutsOfBucket5(), cutInASlot ? 1U : 0U);
    expectTrue();
  }
}

// 4,096 buckets halve once fewer than 1,024 slots are occupied. From 1,280 on, the chains of the
// lower half are joined ahead, 256 at every 32 removals: bucket 5 with bucket 2,053 at the first.
TEST_F(WriterShrinkTest, AChangeOfAJoinedChainBeforeTheHalvingKeepsItTrue) {
  std::vector<Change> const cases = changesOfAJoinedPair();
  for (auto const& test : cases) {
    SCOPED_TRACE(test.what);
    startAnew();
    // Others keep to buckets of their own, and the four keys come last: in slots that the shrink
    // moves ahead of it.
    for (std::uint32_t id = 0; model.size() < 4092; ++id) {
      TestKey const key(id, id * 0x9E3779B1U);
      if (std::uint32_t const bucket = key.hash() % 2048; bucket != 5)
        model.insert_or_assign(id, TestRecord(key, 1)), put(key);
    }
    for (std::uint32_t n = 1; n < 3; ++n)
      add(lower(n)), add(upper(n));
    ASSERT_EQ(bucketCount(), 4096U);
    while (writer->members() >= 1280)
      drop(model.begin()->second.key());
    test.change();
    expectTrue(false);
    while (writer->members() >= 1024)
      drop(model.begin()->second.key());
    EXPECT_EQ(bucketCount(), 4096U);
    drop(model.begin()->second.key());
    EXPECT_EQ(bucketCount(), 2048U);
    expectTrue();
  }
}

} // namespace
} // namespace Testing
