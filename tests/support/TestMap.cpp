// SPDX-License-Identifier: Apache-2.0
#include <Glarn/GlarnMapTables.h>
#include <support/TestMap.h>

#include <gtest/gtest.h>

// Instantiates the map for the test types once, and gives tests helpers to open a shared table,
// write uniform contents and read them back. What generations collects after writeUniform on an
// empty table can be compared directly with uniform for the same arguments.
template class Glarn::GlarnMap<Testing::TestKey, Testing::TestRecord>;

namespace Testing {

Generations generations(TestMap const& map) {
  Generations found;
  for (TestRecord const& record : map) {
    EXPECT_TRUE(record.intact()) << record;
    // emplace refuses an id already found, which exposes a key met twice; keys that differ only in
    // hash count as the same id.
    EXPECT_TRUE(found.emplace(record.key().id, record.generation).second) << "twice: " << record;
  }
  return found;
}

std::unique_ptr<TestMap> openShared(char const* name, Glarn::GlarnType mode) {
  auto map = std::make_unique<TestMap>(name);
  map->init({.mode = mode, .localMem = false, .maxSize = 1000});
  return map;
}

Generations uniform(std::uint32_t records, std::uint32_t generation) {
  Generations table;
  for (std::uint32_t id = 0; id < records; ++id)
    table[id] = generation;
  return table;
}

void writeUniform(TestMap& map, std::uint32_t records, std::uint32_t generation) {
  for (std::uint32_t id = 0; id < records; ++id)
    map.safeWrite(TestRecord(id, generation));
}

TestNotify onEveryChange(std::function<void(std::uint32_t id, bool present)> const& action) {
  // Each callback captures its own copy of the action, so the caller's function need not outlive
  // this call.
  return {
      .onValue =
          [action](TestRecord const& record) {
            EXPECT_TRUE(record.intact()) << record;
            action(record.key().id, true);
          },
      .onKey = [action](TestKey const& key) { action(key.id, true); },
      .onRemove = [action](TestKey const& key) { action(key.id, false); },
  };
}

} // namespace Testing
