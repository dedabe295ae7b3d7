// SPDX-License-Identifier: Apache-2.0
#include <Orvo/EventLoop.h>
#include <Orvo/Util.h>
#include <support/Wait.h>

namespace Testing {

// Runs the event loop in slices of 5 ms, checking the deadline only after a slice in which the
// condition failed.
bool eventually(std::function<bool()> const& condition) {
  double const deadline = Orvo::time() + patience;
  while (!Orvo::Platform::EventLoop::runUntil(condition, 0.005))
    if (Orvo::time() > deadline)
      return false;
  return true;
}

} // namespace Testing
