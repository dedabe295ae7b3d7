// SPDX-License-Identifier: Apache-2.0
#include <support/TestShadow.h>

// Holds the single instantiation of the shadow that the header declares extern.
template class Glarn::GlarnShadow<Testing::TestKey, Testing::TestRecord>;
