#include <support/TestWriter.h>

template class Glarn::GlarnWriter<Testing::TestKey, Testing::TestRecord>;
