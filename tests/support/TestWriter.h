// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnWriter.h>
#include <support/TestRecord.h>

#include <vector>

// Names the writer for the test types, instantiated in TestWriter.cpp, and copies out any table's
// records by walking it.
extern template class Glarn::GlarnWriter<Testing::TestKey, Testing::TestRecord>;

namespace Testing {

using TestWriter = Glarn::GlarnWriter<TestKey, TestRecord>;

/// A table's records in its own order.
inline std::vector<TestRecord> recordsOf(Glarn::GlarnBase<TestKey, TestRecord> const& table) {
  std::vector<TestRecord> records;
  TestRecord value;
  Glarn::IterHint hint;
  // Each step continues from the key of the record just stored; an empty table yields an empty
  // vector.
  for (bool more = table.first(value, hint); more;
       more = table.next(records.back().key(), value, hint))
    records.push_back(value);
  return records;
}

} // namespace Testing
