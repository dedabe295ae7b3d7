// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/Slot.h>

#include <algorithm>
#include <cstdint>

namespace Glarn {

/// When the work of a growth falls due. Either file grows at one occupancy of the table, and what
/// the growth adds can be set up ahead, over the insertions of the last quarter of the stretch that
/// it adds: for a doubling, the last quarter before it. The work is cut into batches, each due at
/// the occupancy where the part that is set up would fall behind an even pace. So no insertion
/// pays for more than a batch, the growth itself only publishes, and a table that stays short of
/// the growth holds little memory ahead of need.
///
/// The schedule lives in the writer's memory only. A writer that restarts plans anew from the
/// counts in the files and sets everything up again.
class GrowthSchedule {
public:
  /// The growth comes at occupancy `growAt` and adds `stretch`; `work` units set it up ahead.
  void plan(std::uint32_t growAt, std::uint32_t stretch, std::uint32_t work) {
    growAt_ = growAt;
    stretch_ = stretch / 4;
    work_ = work;
    progressIs(0);
  }
  /// The growth stays due, but nothing is set up ahead of it any more: it does all the work.
  void giveUpPreparing() { batchAt_ = noSlot; }
  /// Nothing is due.
  void clear() { growAt_ = batchAt_ = noSlot; }

  /// The units of work that have been done so far.
  void progressIs(std::uint32_t done) {
    if (done >= work_) {
      batchAt_ = noSlot;
      return;
    }
    std::uint64_t const behind = std::uint64_t{work_ - done} * stretch_ / work_;
    batchAt_ = growAt_ - static_cast<std::uint32_t>(std::min<std::uint64_t>(behind, growAt_));
  }

  /// The occupancy from which an insertion has work to do: a batch, or the growth.
  std::uint32_t dueAt() const { return std::min(batchAt_, growAt_); }
  std::uint32_t growAt() const { return growAt_; }
  bool preparing() const { return batchAt_ != noSlot; }

private:
  std::uint32_t growAt_ = noSlot;
  std::uint32_t stretch_ = 0;
  std::uint32_t work_ = 0;
  std::uint32_t batchAt_ = noSlot;
};

} // namespace Glarn
