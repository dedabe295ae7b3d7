// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

namespace Testing {

/// A seed for a randomised test, printed so that MLD_TEST_SEED can repeat the run.
inline std::uint32_t seed() {
  char const* const given = std::getenv("MLD_TEST_SEED");
  std::uint32_t const value = given ? std::stoul(given) : std::random_device()();
  std::cout << "MLD_TEST_SEED=" << value << std::endl;
  return value;
}

} // namespace Testing
