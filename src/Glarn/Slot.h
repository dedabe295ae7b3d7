// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/SharedWord.h>
#include <Mem/Atomics.h>
#include <SharedMem/VersionedRef.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Glarn {

/// Stands for "no slot" wherever a slot index is expected.
inline constexpr std::uint32_t noSlot = 0xFFFFFFFF;

/// A bucket's head, or a slot's way to its successor on a chain or on the free list.
///
/// Readers walk a chain while it is relinked. A link therefore changes in one 64-bit store that
/// also raises its version, and a slot is complete before any link names it. The fields are for
/// private copies; a shared link is reached through the functions.
struct alignas(8) SlotLink {
  /// Set in a `next` that ends a bucket's chain. The other bits name the bucket that follows.
  static constexpr std::uint32_t terminatorBit = 0x80000000;
  /// Ends the last bucket's chain, and the free list.
  static constexpr std::uint32_t end = noSlot;
  static constexpr std::uint32_t versionStep = 4;

  std::uint32_t version = 0;
  std::uint32_t next = end;

  static constexpr std::uint32_t terminator(std::uint32_t bucket) { return terminatorBit | bucket; }

  bool isSlot() const { return (next & terminatorBit) == 0; }
  bool isEnd() const { return next == end; }
  bool isTerminator() const { return !isSlot() && !isEnd(); }
  /// The slot, or the bucket, that `next` names.
  std::uint32_t index() const { return next & ~terminatorBit; }

  SlotLink load() const { return std::bit_cast<SlotLink>(pair().loadAtomic()); }
  /// Whether the shared link is still as an earlier `load` found it.
  bool unchangedSince(SlotLink seen) const { return load().version == seen.version; }
  void nextIs(std::uint32_t newNext) { pair().setRefAtomic(newNext, versionStep); }

private:
  Mem::VersionedRef& pair() { return *reinterpret_cast<Mem::VersionedRef*>(this); }
  Mem::VersionedRef const& pair() const {
    return *reinterpret_cast<Mem::VersionedRef const*>(this);
  }
};
static_assert(sizeof(SlotLink) == 8 && offsetof(SlotLink, next) == 4);

/// The part of a slot that is the same in every table. The value follows it in the file.
///
/// `state` guards `rhash` and the value as a sequence lock does: a reader loads it, copies, and
/// loads it again. The bits above the two flags count the completed writes of the value.
struct Slot {
  static constexpr std::uint32_t OCCUPIED = 1;
  /// The whole new value is in the header's lookaside slot.
  static constexpr std::uint32_t LOOKASIDE = 2;
  static constexpr std::uint32_t writeStep = 4;

  SlotLink link;
  SharedWord state;
  SharedWord rhash; ///< The key's hash with its bits reversed, by which chains are ordered.

  bool occupied() const { return (state.load() & OCCUPIED) != 0; }

  void beginWrite() { state.store(state.load() | LOOKASIDE); }
  void endWrite() { state.store(((state.load() & ~LOOKASIDE) + writeStep) | OCCUPIED); }

  /// The value in place. Only the writer may read it so; readers use `loadValue`.
  template <class V>
  V const& value() const {
    return *reinterpret_cast<V const*>(this + 1);
  }
  template <class V>
  V& value() {
    return *reinterpret_cast<V*>(this + 1);
  }

  /// The copy is whole if `state` reads the same before and after.
  template <class V>
  void loadValue(V& to) const {
    Mem::Atomics::loadRecord(to, value<V>());
  }

  /// A reader that sees any of it also sees every earlier change of a state word.
  template <class V>
  void storeValue(V const& from) {
    Mem::Atomics::storeRecord(value<V>(), from);
  }
};
static_assert(sizeof(Slot) == 16 && offsetof(Slot, state) == 8 && offsetof(Slot, rhash) == 12);

/// The bytes of a slot and its value, padded so that every link is aligned.
constexpr std::uint32_t slotSizeFor(std::size_t valueSize) {
  return static_cast<std::uint32_t>((sizeof(Slot) + valueSize + 7) / 8 * 8);
}

} // namespace Glarn
