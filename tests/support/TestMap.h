// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnMap.h>
#include <support/TestReader.h>
#include <support/TestRecord.h>
#include <support/TestShadow.h>
#include <support/TestWriter.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

extern template class Glarn::GlarnMap<Testing::TestKey, Testing::TestRecord>;

namespace Testing {

using TestMap = Glarn::GlarnMap<TestKey, TestRecord>;
using TestNotify = Glarn::Notify<TestKey, TestRecord>;

/// The generation of each record, by its key's id.
using Generations = std::map<std::uint32_t, std::uint32_t>;

/// What a walk of the map finds. A torn record, or a key met twice, fails the test.
Generations generations(TestMap const& map);

/// A map of a shared table of at most 1,000 records, initialized in this mode.
std::unique_ptr<TestMap> openShared(char const* name, Glarn::GlarnType mode);
/// The records with the ids below `records`, all of one generation.
Generations uniform(std::uint32_t records, std::uint32_t generation);
/// Writes those records.
void writeUniform(TestMap& map, std::uint32_t records, std::uint32_t generation);

/// Callbacks that all run one function, with the key's id and whether the key is now there.
TestNotify onEveryChange(std::function<void(std::uint32_t id, bool present)> const& action);

} // namespace Testing
