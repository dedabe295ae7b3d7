#pragma once

#include <Glarn/GlarnWriter.h>
#include <support/TestRecord.h>

extern template class Glarn::GlarnWriter<Testing::TestKey, Testing::TestRecord>;

namespace Testing {

using TestWriter = Glarn::GlarnWriter<TestKey, TestRecord>;

} // namespace Testing
