// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/TimeString.h>

#include <fmt/core.h>

#include <algorithm>
#include <limits>

namespace Routing::Mld {

Zet::String timeString(double seconds) {
  constexpr std::uint32_t minute = 60;
  constexpr std::uint32_t hour = 60 * minute;
  constexpr std::uint32_t day = 24 * hour;
  constexpr double longest = std::numeric_limits<std::uint32_t>::max();

  // The time comes from a shared file, and converting one that is out of range is undefined.
  auto const whole = seconds > 0 ? static_cast<std::uint32_t>(std::min(seconds, longest)) : 0;
  if (seconds > day)
    return fmt::format("{}d{}h", whole / day, whole % day / hour);
  return fmt::format("{}:{:02}:{:02}", whole / hour, whole % hour / minute, whole % minute);
}

} // namespace Routing::Mld
