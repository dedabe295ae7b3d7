// SPDX-License-Identifier: Apache-2.0
#pragma once

/// The order in which the units register their types when the library is loaded. These are
/// initialisation priorities, so it does not depend on the order in which the units are linked.
namespace Routing::Mld::LoadOrder {

inline constexpr int config = 1001;
inline constexpr int status = 1002;
inline constexpr int glarnStatus = 1003;
inline constexpr int querier = 1004;
inline constexpr int capi = 1005;

} // namespace Routing::Mld::LoadOrder
