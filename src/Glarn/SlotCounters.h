// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Debug.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Glarn {

/// Counts a shadow's occupied slots by ranges of their index that double in width, so that the
/// store can ask after every removal how far it could shrink.
class SlotCounters : public Orvo::Debuggable {
public:
  /// The sizes are those of the writer's slot file. The first range is narrower than the file's
  /// first page, which is the least that the writer shrinks to.
  SlotCounters(Orvo::Platform::DebugHandler& handler, std::size_t headerSize, std::size_t slotSize);

  void add(std::uint32_t slotIndex) {
    unsigned const range = rangeOf(slotIndex);
    ++slotCounts_[range];
    nonZeroCounters_ |= 1U << range;
  }

  void remove(std::uint32_t slotIndex) {
    unsigned const range = rangeOf(slotIndex);
    if (--slotCounts_[range] == 0)
      nonZeroCounters_ &= ~(1U << range);
  }

  void clear() {
    slotCounts_ = {};
    nonZeroCounters_ = 0;
  }

  /// The end of the last range that counts a slot, a power of two; 0 if none does.
  std::uint32_t largestOccupied() const;

private:
  unsigned rangeOf(std::uint32_t slotIndex) const { return std::bit_width(slotIndex >> shift_); }

  /// The first range holds the indexes below 2^shift_.
  std::uint32_t shift_;
  std::array<std::uint32_t, 32> slotCounts_{};
  /// Bit k is set while slotCounts_[k] is not 0.
  std::uint32_t nonZeroCounters_ = 0;
};

} // namespace Glarn
