// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fmt/core.h>

#include <cstdio>

#include <unistd.h>

namespace Soak {

/// Ends a child process, whose death fails the soak. An exception would not do: the event loop
/// catches those of callbacks.
template <class... Args>
[[noreturn]] void violation(fmt::format_string<Args const&...> format, Args const&... args) {
  fmt::print(stderr, "VIOLATION: {}\n", fmt::vformat(format, fmt::make_format_args(args...)));
  ::_exit(1);
}

template <class... Args>
void require(bool condition, fmt::format_string<Args const&...> format, Args const&... args) {
  if (!condition) [[unlikely]]
    violation(format, args...);
}

} // namespace Soak
