// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Util.h>

#include <algorithm>
#include <cstdint>

namespace Glarn {

/// Tells a long piece of work when to give the event loop back. It begins when it is made.
class TimeSlice {
public:
  /// The clock is read after every `sample` steps. With a `yieldTime` of 0 the slice has no end.
  TimeSlice(double yieldTime, std::uint32_t sample)
      : yieldTime_(yieldTime), sample_(std::max(sample, 1U)) {}

  double start() const { return start_; }
  double elapsed() const { return Orvo::time() - start_; }

  /// To be asked before each step. The first is always granted, or a short enough yield time would
  /// stall the work.
  bool spent() {
    if (yieldTime_ == 0 || steps_++ < sample_)
      return false;
    steps_ = 1;
    return elapsed() > yieldTime_;
  }

private:
  double const yieldTime_;
  std::uint32_t const sample_;
  double const start_ = Orvo::time();
  /// Those granted since the clock was last read.
  std::uint32_t steps_ = 0;
};

} // namespace Glarn
