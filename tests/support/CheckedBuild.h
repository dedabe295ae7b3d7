// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace Testing {

/// Whether the build checks memory and types as it runs. Some of those checks open descriptors of
/// their own, and fail where a process has used up all that it may open.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool checkedBuild = true;
#elif defined(__has_feature)
inline constexpr bool checkedBuild = __has_feature(address_sanitizer);
#else
inline constexpr bool checkedBuild = false;
#endif

} // namespace Testing
