#include <support/TestShadow.h>

template class Glarn::GlarnShadow<Testing::TestKey, Testing::TestRecord>;
