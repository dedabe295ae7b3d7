// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ShadowSlotArray.h>

namespace Glarn {

// Resizes the local slot array and keeps the index's pointers into it valid. Growing and shrinking
// both go through one resize, which asks for the memory, raises if that fails, records the new
// count and, if the array has moved, has the index shift its links by the same distance. Slot
// references taken before a resize may dangle after it, so callers must fetch them again.
ShadowSlotArray::ShadowSlotArray(Orvo::Platform::DebugHandler& handler, std::uint32_t slotSize,
                                 ShadowChains& index, SlotCounters const& slotCounters,
                                 ReaderCounters& counters)
    : Debuggable(handler),
      index_(index),
      slotCounters_(slotCounters),
      counters_(counters),
      slotSize_(slotSize),
      slotsMem_(handler) {
  slotsMem_.preferHugePages();
}

bool ShadowSlotArray::grow(std::uint32_t slotIndex, std::uint32_t capacity) {
  if (slotIndex >= capacity) {
    ORVO_TRACE(
        5, "ShadowStore::grow() complete. Never learned of slotIndex:{} so it is safe to ignore.",
        slotIndex);
    return false;
  }
  ORVO_TRACE(2, "ShadowStore::grow() resize shadow slots from {} to {} due to out of range slot {}",
             numSlots_, capacity, slotIndex);
  resize("grow", capacity);
  ++counters_.storeGrows;
  ORVO_TRACE(5, "ShadowStore::grow() complete.");
  return true;
}

void ShadowSlotArray::tryShrink(std::uint32_t sharedCapacity) {
  // With 100 slots, 25 members go on to the search for a smaller size and 26 stop here.
  if (numSlots_ / 4 < counters_.members)
    return;
  std::uint32_t const target = slotCounters_.largestOccupied();
  if (target >= numSlots_)
    return;
  ORVO_TRACE(5, "ShadowStore::tryShrink() shadow slot occupancy <= 25% and can shrink to {} slots.",
             target);
  // A target of 64 is refused while the writer has 128 slots, since news of slot 100 would force a
  // regrowth. Zero skips this test.
  if (target != 0 && target < sharedCapacity) {
    ORVO_TRACE(5,
               "ShadowStore::tryShrink() skip shrinking of shadow table to {} slots because shared "
               "memory has grown to {} slots",
               target, sharedCapacity);
    return;
  }
  shrink(target);
}

void ShadowSlotArray::shrink(std::uint32_t newNumSlots) {
  ORVO_TRACE(5, "ShadowStore::shrink() newNumSlots:{}", newNumSlots);
  ORVO_TRACE(2, "ShadowStore::shrink() resize shadow slots from {} to {}", numSlots_, newNumSlots);
  resize("shrink", newNumSlots);
  ++counters_.storeShrinks;
  ORVO_TRACE(5, "ShadowStore::shrink() complete.");
}

void ShadowSlotArray::resize(char const* operation, std::uint32_t newNumSlots) {
  // Taken as an integer before the resize, after which the old address may no longer be used as a
  // pointer.
  auto const from = reinterpret_cast<std::intptr_t>(base());
  void* const newBase = slotsMem_.resize(Mem::multiplyOverflowCheck(newNumSlots, slotSize_));
  // Null is a failure only if slots were asked for; the count is still the old one when this
  // raises.
  if (newBase == nullptr && newNumSlots != 0)
    Orvo::raise<Orvo::MemoryResourceException>(
        "ShadowStore::{}() failed to resize {} from {} to {} slots - {}", operation,
        slotsMem_.getFilename(), numSlots_, newNumSlots, slotsMem_.errorText());
  numSlots_ = newNumSlots;
  ORVO_TRACE(5, "ShadowStore::{}() Passed resize {} and got {} back.", operation, newNumSlots,
             newBase);
  auto const to = reinterpret_cast<std::intptr_t>(newBase);
  // A first allocation or a full release leaves no links to shift.
  if (from != 0 && to != 0 && to != from)
    index_.patch(to - from);
}

} // namespace Glarn
