// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

namespace Zet {

/// Seconds on the monotonic clock. All processes of a machine share it, so stored times compare.
double now();

/// Seconds since the epoch on the wall clock.
double utcNow();

struct ActivityFacility {
  /// The time with which objects stamp themselves.
  static double clock() { return now(); }
};

} // namespace Zet
