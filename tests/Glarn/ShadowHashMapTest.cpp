// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ShadowHashMap.h>
#include <Glarn/ShadowSlotArray.h>
#include <Mem/Pages.h>
#include <support/Seed.h>
#include <support/TableDir.h>
#include <support/TestRecord.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

using Testing::TestKey;
using Testing::TestRecord;

/// An index over an array of slots, as a store has them, with no table behind.
class ShadowIndex : public testing::Test {
protected:
  using Slot = Glarn::ValueShadowSlot<TestKey, TestRecord>;

  // The slot array is grown ahead of the tests, so that they can write to any of its first 1024
  // positions without asking for room.
  void SetUp() override {
    ASSERT_TRUE(index.initialize());
    ASSERT_TRUE(array.grow(0, 1024));
  }

  // Takes the base anew on each call, since a resize can move the array. Do not hold a reference
  // or pointer from here across grow() or tryShrink().
  Slot& slot(std::uint32_t at) { return static_cast<Slot*>(array.base())[at]; }

  // The record has to be in the slot before the index is told, because the index takes the key
  // from there. The result says whether the owner should hear of the change.
  bool write(std::uint32_t at, TestKey key, std::uint32_t generation = 1, bool updated = true) {
    slot(at).assign(TestRecord(key, generation));
    return index.write(at, slot(at), updated);
  }
  // False if the slot no longer holds a linked key, as after that key has turned up in another
  // slot.
  bool remove(std::uint32_t at) { return index.remove(at, slot(at)); }

  // The key and the slot are both handed to next(), which can go on by the key alone when the slot
  // is of no use.
  std::vector<TestKey> walk() const {
    std::vector<TestKey> keys;
    for (Slot const* at = index.first(0); at; at = index.next(at->key(), at))
      keys.push_back(at->key());
    return keys;
  }

  Orvo::Platform::DebugHandler handler{"ShadowIndex"};
  // The order of these members matters: the index works on the counters and the array on the
  // index, so each must be built after what it uses and destroyed before it.
  Glarn::ReaderCounters counters;
  /// The sizes give a first range of 16 slots, whatever a page is.
  Glarn::SlotCounters slotCounters{handler, 264, Mem::pageSize_ / 48};
  Glarn::ShadowHashMap<Slot> index{handler, counters, slotCounters};
  Glarn::ShadowSlotArray array{handler, sizeof(Slot), index, slotCounters, counters};
};

// An addition doubles the buckets when the members would exceed half of them: the third member
// exceeds half of 4 and brings 8, the fourth still fits, the fifth brings 16. On the way down, 3
// members keep 16 buckets, but 2 are an eighth and bring 8.
TEST_F(ShadowIndex, BucketsDoubleWhenHalfFullAndHalveAtAnEighth) {
  std::vector<std::uint32_t> buckets;
  for (std::uint32_t i = 0; i < 5; ++i) {
    write(i, i);
    buckets.push_back(index.numBuckets());
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    remove(i);
    buckets.push_back(index.numBuckets());
  }
  EXPECT_EQ(buckets, (std::vector<std::uint32_t>{2, 4, 8, 8, 16, 16, 16, 8, 4, 2}));
  EXPECT_EQ(counters.indexGrows, 3);
  EXPECT_EQ(counters.indexShrinks, 3);
}

// Slot ranges end at 16, 32, 64, 128 and so on, so slot 100 counts as 128, slot 16 as 32 and slot
// 15 as 16. This shows that a move also gives up the old position.
TEST_F(ShadowIndex, AKeyThatMovesIsNewsOnlyIfItsValueDiffers) {
  EXPECT_TRUE(write(100, 7));
  EXPECT_FALSE(write(100, 7, 1, false));
  EXPECT_TRUE(write(100, 7, 1, true));
  EXPECT_EQ(slotCounters.largestOccupied(), 128);

  EXPECT_FALSE(write(16, 7));
  EXPECT_EQ(slotCounters.largestOccupied(), 32);
  EXPECT_TRUE(write(15, 7, 2));
  EXPECT_EQ(slotCounters.largestOccupied(), 16);

  // Slot 100 lost the key when it moved, so clearing the slot late must not take the key away from
  // slot 15.
  EXPECT_FALSE(remove(100));
  EXPECT_EQ(index.find(7), &slot(15));
  EXPECT_EQ(counters.members, 1);
  EXPECT_EQ(counters.indexMoves, 2);
}

// Slot 40 lies in the range that ends at 64, so 64 is the least that holds both members.
TEST_F(ShadowIndex, TheArrayShrinksOnlyWhenSparseAndNotBelowTheWritersTable) {
  write(3, 3);
  write(40, 40);
  array.tryShrink(256);
  EXPECT_EQ(array.numSlots(), 1024);
  array.tryShrink(64);
  EXPECT_EQ(array.numSlots(), 64);

  // Slots 3 to 19 would fit into 32, but 17 members are more than 64 / 4 = 16, so here the number
  // of members decides and not their position.
  remove(40);
  for (std::uint32_t i = 4; i < 20; ++i)
    write(i, i);
  array.tryShrink(16);
  EXPECT_EQ(array.numSlots(), 64) << "17 members are more than a quarter";

  for (std::uint32_t i = 3; i < 20; ++i)
    remove(i);
  // Without members the array is given up entirely, even though the argument is 1024.
  array.tryShrink(1024);
  EXPECT_EQ(array.numSlots(), 0);
}

// The count is a power of two, so that the last write that succeeds leaves the buckets exactly
// half full. The next one must double them and thus has to ask for memory. The array is made large
// enough beforehand, so that the failure can come only from the buckets.
TEST_F(ShadowIndex, AFailedResizeLeavesTheMembersAsTheyWere) {
  std::uint32_t const count = Mem::pageSize_ / sizeof(void*);
  array.grow(0, 2 * count + 1024);
  for (std::uint32_t i = 0; i < count; ++i)
    write(i, i);
  auto const before = walk();
  {
    Testing::FailingMemory const failing;
    EXPECT_THROW(write(count, count), Orvo::MemoryResourceException);
  }
  {
    Testing::FailingMemory const failing;
    EXPECT_THROW(array.grow(0, 1 << 20), Orvo::MemoryResourceException);
  }
  EXPECT_EQ(walk(), before);
  // The failed write had already filled the slot but not linked it. The retry must therefore count
  // as news even though it is told that nothing was updated.
  EXPECT_TRUE(write(count, count, 1, false)) << "the key is still new to the owner";
}

TEST_F(ShadowIndex, AgreesWithAnOrderedMapWhileBothArraysResizeAndMove) {
  std::mt19937 random(Testing::seed());
  // The index walks by reversed hash and then by key. That order does not depend on the number of
  // buckets, so one model serves across all resizes.
  auto const place = [](TestKey key) { return std::pair(Orvo::Util::reverse(key.hash()), key); };
  // A quarter of the keys collide outright, in fives.
  auto const anyKey = [&] {
    std::uint32_t const id = random() % 4000;
    // Ids 40, 44, 48, 52 and 56, for example, all take the hash of key 2, so that only the key
    // itself can tell them apart.
    return id % 4 == 0 ? TestKey(id, TestKey(id / 20).hash()) : TestKey(id);
  };
  std::map<std::pair<std::uint32_t, TestKey>, std::uint32_t> model;

  for (std::uint32_t round = 0; round < 8; ++round) {
    array.grow(0, 4096 << round);
    for (int step = 0; step < 8000; ++step) {
      std::uint32_t const at = random() % 2048;
      // A slot whose key has since been written elsewhere is no longer linked. The model's entry
      // then belongs to the newer slot and must stay.
      if (slot(at).linked())
        model.erase(place(slot(at).key()));
      remove(at);
      // Even rounds refill each slot they clear; odd ones refill about one in 16, which drains the
      // index until its buckets shrink.
      if (round % 2 == 0 || random() % 16 == 0) {
        TestKey const key = anyKey();
        write(at, key);
        model[place(key)] = at;
      }

      TestKey const key = anyKey();
      auto const held = model.find(place(key));
      ASSERT_EQ(index.find(key), held == model.end() ? nullptr : &slot(held->second));
      auto const after = model.upper_bound(place(key));
      // The slot passed here is random and may be empty or hold an unrelated key, so the answer
      // has to follow from the key.
      ASSERT_EQ(index.next(key, &slot(at)), after == model.end() ? nullptr : &slot(after->second));
    }
    ASSERT_EQ(counters.members, model.size());
    ASSERT_TRUE(std::ranges::equal(walk(), model, {}, {}, [](auto& e) { return e.first.second; }));
  }
  EXPECT_GT(counters.indexShrinks, 0);
  EXPECT_GT(counters.indexRebases, 0);
}

} // namespace
