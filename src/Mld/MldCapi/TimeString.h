// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/String.h>

namespace Routing::Mld {

/// A remaining time, as in 1:02:05, or beyond one day as in 11d13h. A time that has passed, or is
/// no number, reads as 0:00:00.
Zet::String timeString(double seconds);

} // namespace Routing::Mld
