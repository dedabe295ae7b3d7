// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/Enum.h>

namespace Routing::Mld {

/// Whether a group was configured or learnt from reports.
enum GroupType : std::uint32_t { staticGroup = 0, dynamicGroup = 1 };

constexpr auto zetEnumerators(GroupType) {
  return std::to_array<Zet::Enumerator>({
      {"staticGroup", staticGroup},
      {"dynamicGroup", dynamicGroup},
  });
}

inline constexpr Zet::EnumInstance<GroupType> GroupTypeInstance;

} // namespace Routing::Mld
