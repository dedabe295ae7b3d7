// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ReaderCounters.h>
#include <Glarn/ShadowHashMap.h>
#include <Glarn/SlotCounters.h>
#include <Mem/Local.h>
#include <Orvo/Debug.h>

#include <cstdint>

namespace Glarn {

/// The memory of a shadow's slots. New slots are zero, and so empty, and cost nothing until they
/// are used. The index is told whenever the array moves. A resize that fails raises
/// `Orvo::MemoryResourceException` and changes nothing.
class ShadowSlotArray : public Orvo::Debuggable {
public:
  ShadowSlotArray(Orvo::Platform::DebugHandler& handler, std::uint32_t slotSize,
                  ShadowChains& index, SlotCounters const& slotCounters, ReaderCounters& counters);

  std::uint32_t numSlots() const { return numSlots_; }
  void* base() const { return slotsMem_.base(); }

  /// Grows to the writer's whole capacity at once, unless even that does not reach the index.
  bool grow(std::uint32_t slotIndex, std::uint32_t capacity);

  /// Shrinks if the array is sparse and the writer's table is no larger than the result, so that
  /// the next notification does not undo it. An empty array is always released.
  void tryShrink(std::uint32_t sharedCapacity);

  /// No member may lie at or beyond the new count.
  void shrink(std::uint32_t newNumSlots);

private:
  void resize(char const* operation, std::uint32_t newNumSlots);

  ShadowChains& index_;
  SlotCounters const& slotCounters_;
  ReaderCounters& counters_;
  std::uint32_t const slotSize_;
  std::uint32_t numSlots_ = 0;
  Mem::Local slotsMem_;
};

} // namespace Glarn
