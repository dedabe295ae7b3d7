// SPDX-License-Identifier: Apache-2.0
// libFuzzer's way in. It passes over options that begin with two dashes, so one program serves
// every target.

#include "Target.h"

#include <fmt/core.h>

#include <cstdlib>
#include <span>

namespace {

Fuzzing::Target const* chosen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (std::string_view const argument : std::span(*argv, *argc)) {
    for (auto const& target : Fuzzing::targets) {
      if (argument == fmt::format("--target={}", target.name))
        chosen = &target;
    }
  }
  if (chosen)
    return 0;
  fmt::print(stderr, "Name a target:\n");
  for (auto const& target : Fuzzing::targets)
    fmt::print(stderr, "  --target={}\n", target.name);
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  chosen->run({reinterpret_cast<char const*>(data), size});
  return 0;
}
