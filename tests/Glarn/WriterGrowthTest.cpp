// SPDX-License-Identifier: Apache-2.0
// Growths are set up ahead, over the insertions before them; whatever happens to the table
// meanwhile, the growth must leave every chain whole.

#include "WriterFixture.h"
#include <support/LogCapture.h>
#include <support/TestReader.h>

#include <functional>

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
  for (Case const& test : cases) {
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

} // namespace
} // namespace Testing
