// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnReader.h>
#include <support/TestRecord.h>

// Keeps including files from instantiating the reader implicitly; they link against the one in
// TestReader.cpp.
extern template class Glarn::GlarnReader<Testing::TestKey, Testing::TestRecord>;

namespace Testing {

using TestReader = Glarn::GlarnReader<TestKey, TestRecord>;

} // namespace Testing
