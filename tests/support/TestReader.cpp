#include <support/TestReader.h>

template class Glarn::GlarnReader<Testing::TestKey, Testing::TestRecord>;
