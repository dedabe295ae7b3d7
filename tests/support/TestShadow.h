// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnShadow.h>
#include <support/TestRecord.h>

// Keeps including files from instantiating the shadow implicitly; they link against the one in
// TestShadow.cpp.
extern template class Glarn::GlarnShadow<Testing::TestKey, Testing::TestRecord>;

namespace Testing {

using TestShadow = Glarn::GlarnShadow<TestKey, TestRecord>;

} // namespace Testing
