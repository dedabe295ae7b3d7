// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/Enum.h>

namespace Routing::Mld {

/// Version 1 is RFC 2710, version 2 is RFC 3810.
enum MldVersion : std::uint32_t { versionUnknown = 0, version1 = 1, version2 = 2 };

constexpr auto zetEnumerators(MldVersion) {
  return std::to_array<Zet::Enumerator>({
      {"versionUnknown", versionUnknown},
      {"version1", version1},
      {"version2", version2},
  });
}

inline constexpr Zet::EnumInstance<MldVersion> MldVersionInstance;

} // namespace Routing::Mld
