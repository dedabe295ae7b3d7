// SPDX-License-Identifier: Apache-2.0
#include <Tumo/Local.h>
#include <support/LogCapture.h>
#include <support/TableDir.h>

#include <gtest/gtest.h>

namespace {

// Checks a resizable array of bools by rendering it as a string of digits, so that one comparison
// covers both its length and its elements.
std::string text(Tumo::Interface<bool> const& array) {
  std::string digits;
  for (std::uint32_t i = 0; i < array.members(); ++i)
    digits += array.get(i) ? '1' : '0';
  return digits;
}

TEST(LocalArray, ElementsThatComeBackAreFalse) {
  Tumo::Local<bool> array(5, true);
  array.capacityIs(2);
  array.capacityIs(8);
  // Shrinking to 2 forgets three true elements, so growing to 8 must add six false ones.
  EXPECT_EQ(text(array), "11000000");
  array.pop();
  array.push(true);
  EXPECT_EQ(text(array), "11000001");
}

TEST(LocalArray, PushGrowsFromNothing) {
  Tumo::Local<bool> array(0, false);
  array.push(true);
  while (array.members() < 100'000)
    array.push(array.get(0));
  EXPECT_EQ(text(array), std::string(100'000, '1'));
  // Pushing doubles the capacity: 131'072 is the first power of two that holds 100'000.
  EXPECT_EQ(array.capacity(), 131'072);
}

TEST(LocalArray, FailedGrowthChangesNothing) {
  // Built before FailingMemory, so that only the growth is refused.
  Tumo::Local<bool> array(2, true);
  Testing::LogCapture const log;
  Testing::FailingMemory const memory;
  EXPECT_THROW(array.capacityIs(700'000), Orvo::MemoryResourceException);
  EXPECT_TRUE(log.contains("Tumo::Local::doResize( n=700000 ) unable to resize"));
  EXPECT_EQ(text(array), "11");
}

} // namespace
