// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <support/LogCapture.h>
#include <support/TableDir.h>
#include <support/TestMap.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace Testing {

/// Maps of one shared table, all in this process.
class MapFixture : public testing::Test {
protected:
  using MapPtr = std::unique_ptr<TestMap>;

  static constexpr char const* name = "some/table";

  // Lets levels 0 and 1 of these tables through to the log. The mask outlives the fixture, so the
  // destructor puts back the default.
  MapFixture() { Orvo::Platform::prefixLevelMaskIs("Glarn-some", 0b11); }
  ~MapFixture() override {
    Orvo::Platform::prefixLevelMaskIs("Glarn-some", Orvo::Platform::defaultLevelMask);
  }

  static Glarn::MapDescriptor shared(Glarn::GlarnType mode) {
    return {.mode = mode, .localMem = false, .maxSize = 1000};
  }

  static MapPtr open(Glarn::GlarnType mode, TestNotify notify = {}) {
    auto map = std::make_unique<TestMap>(name, std::move(notify));
    map->init(shared(mode));
    return map;
  }

  static MapPtr writerOf(Generations const& records) {
    MapPtr writer = open(Glarn::GlarnType::writer);
    for (auto const& [id, generation] : records)
      writer->safeWrite(TestRecord(id, generation));
    return writer;
  }

  // An empty `fileName` gives the directory of the table itself.
  std::filesystem::path file(char const* fileName) const { return dir.path() / name / fileName; }

  // As a member, the directory outlives the maps that are local to a test body, so their files are
  // still there when they are destroyed.
  TableDir dir;
  LogCapture log;
};

} // namespace Testing
