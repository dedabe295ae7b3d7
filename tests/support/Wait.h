// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

namespace Testing {

/// How long a test waits for something that should happen. Generous, since only a failure uses it
/// up.
inline constexpr double patience = 45;

/// Runs the event loop until the condition holds; false if patience ran out first. The condition
/// may depend on another process: it is asked every few milliseconds even if no event arrives.
[[nodiscard]] bool eventually(std::function<bool()> const& condition);

} // namespace Testing
