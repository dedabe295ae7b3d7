// SPDX-License-Identifier: Apache-2.0
#include <support/TestWriter.h>

// Holds the single instantiation of the writer that the header declares extern.
template class Glarn::GlarnWriter<Testing::TestKey, Testing::TestRecord>;
