// SPDX-License-Identifier: Apache-2.0
#include "Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Corpus = testing::TestWithParam<Fuzzing::Target>;

// Replays every stored input of a fuzz target, from the corpus folder bearing the target's name,
// and fails if one of them throws.
TEST_P(Corpus, ShowsNoDefect) {
  int inputs = 0;
  for (auto const& entry :
       std::filesystem::directory_iterator(std::filesystem::path(MLD_CORPUS) / GetParam().name)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string const bytes(std::istreambuf_iterator<char>(file), {});
    EXPECT_NO_THROW(GetParam().run(bytes)) << entry.path();
    ++inputs;
  }
  // Without this, an empty folder would pass with nothing checked.
  EXPECT_GT(inputs, 0);
}

INSTANTIATE_TEST_SUITE_P(, Corpus, testing::ValuesIn(Fuzzing::targets),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
