// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Format.h>
#include <Orvo/Util.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Glarn {

/// All that a table knows of its key and value types.
///
/// A key has `hash()`, `<`, `==` and `stringValue()`; its hash must be the same in every process. A
/// value is plain data that holds its key: it has `fwkKey()`, `==`, `stringValue()`, a constructor
/// from the key, and a member type `Record` whose name goes into the slot file.
template <class K, class V>
struct Ops {
  static_assert(std::is_trivially_copyable_v<V>, "a value is stored as its bytes");
  static_assert(sizeof(V) % 4 == 0 && alignof(V) <= 8, "a value is copied in 32-bit words");
  static_assert(std::same_as<decltype(std::declval<V const&>().fwkKey()), K const&>);

  static K const& key(V const& value) { return value.fwkKey(); }
  static std::uint32_t hash(K const& key) { return key.hash(); }
  static bool equal(K const& a, K const& b) { return a == b; }

  /// The order of a table: by reversed hash, then by key. It is the same for every bucket count.
  static bool before(std::uint32_t rhashA, K const& a, std::uint32_t rhashB, K const& b) {
    return rhashA != rhashB ? rhashA < rhashB : a < b;
  }

  /// What a lookup returns for a missing key, and what a new slot holds.
  static V const& defaultValue() {
    static V const value{};
    return value;
  }

  static std::string valueTypeName() { return Orvo::typeName<typename V::Record>(); }
};

} // namespace Glarn
