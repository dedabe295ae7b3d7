// SPDX-License-Identifier: Apache-2.0
#include <Ip6/Status.h>
#include <Zet/Reflection.h>

namespace Ip6 {

// Defines both classes' type descriptions, which constinit makes ready before any dynamic
// initialization.
constinit Zet::ZetType const IntfStatus::_zetType = Zet::describe<IntfStatus>();
constinit Zet::ZetType const Status::_zetType = Zet::describe<Status>();

} // namespace Ip6
