// SPDX-License-Identifier: Apache-2.0
#include <Glarn/SlotCounters.h>
#include <Mem/Pages.h>
#include <Orvo/Util.h>

namespace Glarn {
namespace {

// Sizes the first range at no more than half of the slots that share the first page with the
// header: if 96 fit, bit_width gives 7, the shift is 5 and the range holds 32 indexes.
std::uint32_t firstRangeShift(std::size_t headerSize, std::size_t slotSize) {
  std::size_t const perPage =
      Mem::pageSize_ > headerSize ? (Mem::pageSize_ - headerSize) / slotSize : 0;
  // With fewer than two slots the subtraction could go below zero, so the first range shrinks to
  // index 0.
  return perPage < 2 ? 0 : std::bit_width(perPage) - 2;
}

} // namespace

SlotCounters::SlotCounters(Orvo::Platform::DebugHandler& handler, std::size_t headerSize,
                           std::size_t slotSize)
    : Debuggable(handler), shift_(firstRangeShift(headerSize, slotSize)) {}

std::uint32_t SlotCounters::largestOccupied() const {
  ORVO_TRACE(9, "SlotCounters::largestOccupied() nonZeroCounters_:0x{}",
             Orvo::dumpHex(&nonZeroCounters_, sizeof nonZeroCounters_));
  if (nonZeroCounters_ == 0)
    return 0;
  unsigned const msb = std::bit_width(nonZeroCounters_) - 1;
  // Range msb ends just before this index: with shift_ 5, slot 100 counts in range 2, which gives
  // 128.
  std::uint32_t const numSlots = 1U << (shift_ + msb);
  ORVO_TRACE(9, "SlotCounters::largestOccupied() shrinkable to newNumSlots:{} msb:{}", numSlots,
             msb);
  return numSlots;
}

} // namespace Glarn
