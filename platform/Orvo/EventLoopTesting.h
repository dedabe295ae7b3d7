// SPDX-License-Identifier: Apache-2.0
#pragma once

// What only tests call on the event loop. It is kept out of EventLoop.h, so that a host, which
// gets only the headers that its own include, cannot reach it.

namespace Orvo::Platform::EventLoop {

/// Brings every armed timer nearer by so many seconds, so that a test need not wait for it.
void advanceTimers(double seconds);

} // namespace Orvo::Platform::EventLoop
