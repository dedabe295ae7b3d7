// SPDX-License-Identifier: Apache-2.0
#pragma once

// The slots of a shadow's local array. Local slot i mirrors the writer's slot i. A slot of zero
// bytes is empty, and what an empty slot holds besides its links means nothing.

#include <Glarn/Operations.h>

#include <cstdint>

namespace Glarn {

/// The part of a slot by which the index chains it, so that indexing an entry allocates nothing.
struct ShadowLink {
  /// The link that points here: a bucket's head or another slot's `next`. Null in an empty slot.
  ShadowLink** previous = nullptr;
  ShadowLink* next = nullptr;
  std::uint32_t rhash = 0;
  /// Set while the owner has not taken the record in the slot, because its callback threw. A
  /// comparison must then not find that record equal, however often callbacks throw meanwhile.
  bool unreported = false;

  bool linked() const { return previous != nullptr; }
};

static_assert(sizeof(ShadowLink) == 24, "the flag fits the link's padding");

/// Holds a whole copy of the record.
template <class K, class V>
struct ValueShadowSlot : ShadowLink {
  using Key = K;
  using Value = V;
  static constexpr bool keepsValue = true;

  K const& key() const { return Ops<K, V>::key(value); }
  void assign(V const& record) { value = record; }
  bool holds(V const& record) const { return value == record; }

  V value;
};

/// Holds the key alone; the record stays in the writer's slot.
template <class K, class V>
struct KeyShadowSlot : ShadowLink {
  using Key = K;
  using Value = V;
  static constexpr bool keepsValue = false;

  K const& key() const { return storedKey; }
  void assign(V const& record) { storedKey = Ops<K, V>::key(record); }
  /// With nothing to compare, every record counts as changed.
  bool holds(V const& /*record*/) const { return false; }

  K storedKey;
};

} // namespace Glarn
