// SPDX-License-Identifier: Apache-2.0
#include <Kresk/Writer.h>

#include <gtest/gtest.h>

namespace Kresk {
namespace {

TEST(Writer, ANameHasOneCounterThatStaysWhereItIs) {
  Writer counters;
  std::uint64_t* const sent = counters.counter("sent");
  for (int i = 0; i < 100; ++i)
    counters.counter(std::to_string(i));
  ++*sent;
  ++*counters.counter("sent");

  EXPECT_EQ(counters.count("sent"), 2U);
  EXPECT_EQ(counters.count("unknown"), 0U);
  EXPECT_EQ(counters.counts().size(), 101U);
}

} // namespace
} // namespace Kresk
