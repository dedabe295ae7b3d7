// SPDX-License-Identifier: Apache-2.0
#include "Frugal.h"
#include <support/TableDir.h>
#include <support/TestReader.h>
#include <support/TestWriter.h>

#include <gtest/gtest.h>

namespace Testing {
namespace {

// Fills a table of 10000 records, opens it with a reader and measures point lookups, steps from a
// given key and a full walk in a child that may neither allocate nor call the system.
TEST(ReaderCostTest, LookupsAndWalksNeitherAllocateNorCallTheSystem) {
  TableDir const dir;
  Orvo::Platform::DebugHandler handler("ReaderCostTest");
  constexpr std::uint32_t members = 10000;
  TestWriter writer(handler, "table", {.localMem = false, .maxSize = members}, "");
  writer.initialize();
  for (std::uint32_t id = 0; id < members; ++id)
    writer.write(TestRecord(id, 1), true);
  TestReader reader(handler, "table");
  ASSERT_TRUE(reader.initialize() && reader.doResize());

  expectFrugal([&] {
    bool found = false;
    TestRecord record;
    Glarn::IterHint hint;
    // Ids from 10000 to 19999 were never written, so misses are measured as well as hits.
    for (std::uint32_t id = 0; id < 2 * members; ++id) {
      reader.lookup(id, found, nullptr);
      reader.next(id, record, hint);
    }
    for (found = reader.first(record, hint); found;)
      found = reader.next(TestKey(record.key()), record, hint);
  });
}

} // namespace
} // namespace Testing
