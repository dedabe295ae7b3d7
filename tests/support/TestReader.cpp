// SPDX-License-Identifier: Apache-2.0
#include <support/TestReader.h>

// Holds the single instantiation of the reader that the header declares extern.
template class Glarn::GlarnReader<Testing::TestKey, Testing::TestRecord>;
