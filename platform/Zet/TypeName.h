// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string_view>

// Outside `Zet`, because g++ leaves out the namespaces that a type shares with this function.
namespace ZetTypeName {

template <class T>
constexpr auto spelled() {
  std::string_view const signature = __PRETTY_FUNCTION__;
  std::size_t const start = signature.find("T = ") + 4;
  return signature.substr(start, signature.rfind(']') - start);
}

} // namespace ZetTypeName

namespace Zet {

/// The name under which reflection knows a type: its qualified C++ name, but for the integers.
template <class T>
inline constexpr std::string_view typeName = ZetTypeName::spelled<T>();
template <>
inline constexpr std::string_view typeName<std::uint32_t> = "U32";
template <>
inline constexpr std::string_view typeName<std::uint64_t> = "U64";

} // namespace Zet
