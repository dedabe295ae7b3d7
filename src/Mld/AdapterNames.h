// SPDX-License-Identifier: Apache-2.0
#pragma once

// Ties the named forwarders of an attribute-log adapter to its type's table. Nothing calls most of
// them, so a missing or misspelt one would pass every test: each adapter therefore lists its
// forwarders, and this checks at compile time that the list holds exactly the names that the
// table's replicated attributes call for, by their kind:
//
//     value       onX, zetIsXDirtyIs
//     string      the same, and zetHandleXSerialize
//     child       onX, zetIsXDirtyIs, and the three adapter names xNboAttrLogAdapterIs, ...Del
//                 and xNboAttrLogAdapter
//     entries     onX, zetXHasSyncedIs, zetIsXDirtyIs, zetIsXDirtyDel, zetHandleXSerializeSing,
//                 zetHandleXSerializeColl
//     members     the same, and the three adapter names
//
// where x is the attribute's name and X the same with a capital. A member's own name is read from
// the compiler's spelling of a template argument, as `Zet::typeName` reads a type's.

#include <Zet/NboAttrLog/SchemaOf.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace Routing::Mld {

namespace AdapterNamesImpl {

using Kind = Zet::NboAttrLog::LoggedAttribute::Kind;

/// The member's unqualified name, from the compiler's spelling of this function.
template <auto member>
constexpr auto spelled() {
  std::string_view const signature = __PRETTY_FUNCTION__;
  std::size_t const end = signature.find_first_of(";]", signature.find("member = "));
  std::size_t const start = signature.rfind("::", end) + 2;
  return signature.substr(start, end - start);
}

/// One name that an attribute calls for: `prefix`, the attribute's name, `suffix`.
struct Pattern {
  std::string_view prefix;
  std::string_view suffix;
  bool capital = true;
};

inline constexpr std::array<Pattern, 2> valueNames{{{"on", ""}, {"zetIs", "DirtyIs"}}};
inline constexpr std::array<Pattern, 1> stringNames{{{"zetHandle", "Serialize"}}};
inline constexpr std::array<Pattern, 4> collectionNames{{{"zet", "HasSyncedIs"},
                                                         {"zetIs", "DirtyDel"},
                                                         {"zetHandle", "SerializeSing"},
                                                         {"zetHandle", "SerializeColl"}}};
inline constexpr std::array<Pattern, 3> adapterNames{{{"", "NboAttrLogAdapterIs", false},
                                                      {"", "NboAttrLogAdapterDel", false},
                                                      {"", "NboAttrLogAdapter", false}}};

constexpr bool spells(std::string_view member, Pattern const& pattern, std::string_view attribute) {
  if (!member.starts_with(pattern.prefix) || !member.ends_with(pattern.suffix) ||
      member.size() != pattern.prefix.size() + attribute.size() + pattern.suffix.size())
    return false;
  std::string_view const middle = member.substr(pattern.prefix.size(), attribute.size());
  auto const upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  return (pattern.capital ? upper(attribute[0]) : attribute[0]) == middle[0] &&
         middle.substr(1) == attribute.substr(1);
}

/// How many of the members spell this name of this attribute.
template <std::size_t count>
constexpr std::size_t spellings(std::array<std::string_view, count> const& members,
                                Pattern const& pattern, std::string_view attribute) {
  std::size_t found = 0;
  for (std::string_view const member : members)
    found += spells(member, pattern, attribute);
  return found;
}

/// Whether each name that the attributes call for is spelt by exactly one member, and no member is
/// left over.
template <class T, std::size_t count>
constexpr bool namesEach(std::array<std::string_view, count> const& members) {
  std::size_t expected = 0;
  bool eachOnce = true;
  auto const need = [&](auto const& patterns, std::string_view attribute) {
    for (Pattern const& pattern : patterns) {
      ++expected;
      eachOnce = eachOnce && spellings(members, pattern, attribute) == 1;
    }
  };
  for (auto const* const attribute : Zet::NboAttrLog::attributeList<T>) {
    std::string_view const name = attribute->name;
    need(valueNames, name);
    if (attribute->kind == Kind::string)
      need(stringNames, name);
    if (attribute->isCollection())
      need(collectionNames, name);
    if (attribute->holdsEntities())
      need(adapterNames, name);
  }
  return eachOnce && expected == count;
}

} // namespace AdapterNamesImpl

/// Whether `members`, the forwarders of `T`'s adapter and its flow-out, are exactly those that its
/// replicated attributes call for. For a `static_assert` after the adapter.
template <class T, auto... members>
inline constexpr bool namesEveryAttribute = AdapterNamesImpl::namesEach<T>(
    std::array<std::string_view, sizeof...(members)>{AdapterNamesImpl::spelled<members>()...});

} // namespace Routing::Mld
