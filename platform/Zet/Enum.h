// SPDX-License-Identifier: Apache-2.0
#pragma once

// Enumerations with names. One takes part by listing its enumerators beside its definition, and
// its namespace by importing the four functions at the end of this file:
//
//     enum Duplex : std::uint32_t { half, full };
//     constexpr auto zetEnumerators(Duplex) {
//       return std::to_array<Zet::Enumerator>({{"half", half}, {"full", full}});
//     }
//     inline constexpr Zet::EnumInstance<Duplex> DuplexInstance;
//
// A variable may hold a value that has no name, for it may come from a file or a peer. The text of
// such a value is its number, and reads back.

#include <Zet/String.h>
#include <Zet/TypeName.h>

#include <fmt/core.h>

#include <array>
#include <ostream>
#include <span>
#include <type_traits>

namespace Zet {

struct Enumerator {
  char const* name;
  std::uint32_t value;
};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E value) { zetEnumerators(value); };

/// The names of one enumeration. What is not in it raises the range exception.
struct EnumType {
  std::uint32_t instance(std::uint32_t value) const;
  std::uint32_t instance(String const& enumerator) const;
  String stringValue(std::uint32_t value) const;
  std::uint32_t sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end) const;

  std::string_view name;
  std::span<Enumerator const> enumerators;
};

template <Enumeration E>
inline constexpr std::array enumeratorsOf = zetEnumerators(E{});

template <Enumeration E>
inline constexpr EnumType enumType{typeName<E>, enumeratorsOf<E>};

/// Called with a number or a name, gives that enumerator.
template <class E>
struct EnumInstance {
  E operator()(std::uint32_t value) const { return E{enumType<E>.instance(value)}; }
  E operator()(String const& name) const { return E{enumType<E>.instance(name)}; }
};

template <Enumeration E>
String stringValue(E value) {
  return enumType<E>.stringValue(value);
}

template <Enumeration E>
String valueToStrep(E value) {
  return stringValue(value);
}

template <Enumeration E>
E sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end, E*) {
  return E{enumType<E>.sequenceToValue(at, end)};
}

template <Enumeration E>
std::ostream& operator<<(std::ostream& out, E value) {
  return out << stringValue(value);
}

} // namespace Zet

template <Zet::Enumeration E>
struct fmt::formatter<E> : fmt::formatter<fmt::string_view> {
  auto format(E value, fmt::format_context& context) const {
    return fmt::formatter<fmt::string_view>::format(Zet::stringValue(value).view(), context);
  }
};
