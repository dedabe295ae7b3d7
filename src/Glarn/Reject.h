// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Debug.h>

#include <string>

namespace Glarn {

/// How a check fails: `return reject(ORVO_HERE, "text {}", ...)` logs the text at level 0, leaves
/// it in the caller's reason, and is false.
class Reject {
public:
  Reject(Orvo::Platform::DebugHandler& handler, std::string& reason)
      : handler_(handler), reason_(reason) {}

  template <class... Args>
  [[gnu::cold]] bool operator()(Orvo::Origin const& origin,
                                fmt::format_string<Args const&...> format,
                                Args const&... args) const {
    reason_ = fmt::vformat(format, fmt::make_format_args(args...));
    handler_.write(0, origin, reason_);
    return false;
  }

private:
  Orvo::Platform::DebugHandler& handler_;
  std::string& reason_;
};

} // namespace Glarn
