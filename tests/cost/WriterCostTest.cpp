// SPDX-License-Identifier: Apache-2.0
#include "Frugal.h"
#include <support/TableDir.h>
#include <support/TestWriter.h>

#include <gtest/gtest.h>

namespace Testing {
namespace {

// Measures a writer that removes, writes, rewrites and directly updates records at a steady table
// size, with local memory and without.
TEST(WriterCostTest, ASteadyChurnNeitherAllocatesNorCallsTheSystem) {
  TableDir const dir;
  Orvo::Platform::DebugHandler handler("WriterCostTest");
  for (bool const local : {false, true}) {
    TestWriter writer(handler, "table", {.localMem = local, .maxSize = 4096}, "");
    constexpr std::uint32_t members = 3000;
    auto const churn = [&](std::uint32_t begin, std::uint32_t end) {
      TestRecord removed;
      for (std::uint32_t id = begin; id < end; ++id) {
        // Removing before writing keeps at most 3000 records. While filling, id 0 wraps to
        // 4294964296, a key that isn't there; later, id 3000 removes id 0.
        writer.remove(id - members, removed);
        writer.write(TestRecord(id, 1), true);
        writer.write(TestRecord(id, 2), true);
        writer.directUpdate(id);
        writer.directCommit();
      }
    };
    auto const fill = [&] {
      writer.initialize();
      churn(0, members);
    };
    expectFrugal([&] { churn(members, 4 * members); }, fill);
  }
}

} // namespace
} // namespace Testing
