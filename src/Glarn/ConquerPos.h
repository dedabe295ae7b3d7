// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Local.h>

#include <cstdint>

namespace Glarn {

/// For each slot, where its live notification stands in the current file, so that the next change
/// of the slot can replace it without a search. It lives in the writer's own memory.
class ConquerPos {
public:
  static constexpr std::uint32_t none = 0xFFFFFFFF;

  explicit ConquerPos(Orvo::Platform::DebugHandler& handler) : region_(handler) {}

  std::uint32_t operator[](std::uint32_t slot) const {
    return covers(slot) ? entries()[slot] - 1 : none;
  }

  /// Makes room for the slot. Throws `Orvo::MemoryResourceException` and changes nothing if there
  /// is none to be had.
  void cover(std::uint32_t slot) {
    if (!covers(slot)) [[unlikely]]
      grow(slot + 1);
  }

  /// A slot that is not covered keeps the position `none`.
  void positionIs(std::uint32_t slot, std::uint32_t position) {
    if (covers(slot))
      entries()[slot] = position + 1;
  }

  /// Forgets every position and keeps the memory.
  void clear();
  /// Gives back the memory of the slots from `count` on, none of which has a position.
  void trim(std::uint32_t count);

private:
  /// An entry is its position plus one, so that fresh memory reads as `none` without being touched.
  std::uint32_t* entries() const { return static_cast<std::uint32_t*>(region_.base()); }
  bool covers(std::uint32_t slot) const { return slot < region_.size() / sizeof(std::uint32_t); }
  void grow(std::uint32_t count);

  Mem::Local region_;
};

} // namespace Glarn
