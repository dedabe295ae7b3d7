// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/Slot.h>

#include <algorithm>
#include <cstdint>

namespace Glarn {

/// When the work of a growth or a shrink falls due. Either file grows at one occupancy of the table
/// and shrinks at another, and most of what the change does can be done ahead, over the changes of
/// the last quarter of the stretch that leads to it: for a doubling, the last quarter before it.
/// The work is cut into batches, each due at the occupancy where the part that is done would fall
/// behind an even pace. So no change of the table pays for more than a batch, the growth or the
/// shrink itself has little left to do, and a table that stays short of it holds little memory
/// ahead of need.
///
/// A growth is due once an insertion brings the occupancy to `dueAt()`; a shrink, once a removal
/// brings it below `dueBelow()`. The schedule lives in the writer's memory only. A writer that
/// restarts plans anew from the counts in the files and does again what is still to do.
class GrowthSchedule {
public:
  /// The growth comes at occupancy `growAt` and adds `stretch`; `work` units set it up ahead.
  void plan(std::uint32_t growAt, std::uint32_t stretch, std::uint32_t work) {
    planAt(growAt, stretch, work, false);
  }
  /// The shrink comes once fewer than `shrinkBelow` are occupied, at the end of a fall of
  /// `stretch`; `work` units do its part ahead.
  void planShrink(std::uint32_t shrinkBelow, std::uint32_t stretch, std::uint32_t work) {
    planAt(shrinkBelow, stretch, work, true);
  }
  /// The change stays due, but nothing is done ahead of it any more: it does all the work.
  void giveUpPreparing() { batchAt_ = falling_ ? 0 : noSlot; }
  /// Nothing is due.
  void clear() {
    at_ = batchAt_ = falling_ ? 0 : noSlot;
    work_ = 0;
  }

  /// The units of work that have been done so far.
  void progressIs(std::uint32_t done) {
    if (done >= work_) {
      giveUpPreparing();
      return;
    }
    std::uint64_t const behind = std::uint64_t{work_ - done} * stretch_ / work_;
    batchAt_ = falling_ ? static_cast<std::uint32_t>(std::min<std::uint64_t>(at_ + behind, noSlot))
                        : at_ - static_cast<std::uint32_t>(std::min<std::uint64_t>(behind, at_));
  }

  /// The occupancy from which an insertion has work to do: a batch, or the growth.
  std::uint32_t dueAt() const { return std::min(batchAt_, at_); }
  /// The occupancy below which a removal has work to do: a batch, or the shrink.
  std::uint32_t dueBelow() const { return falling_ ? std::max(batchAt_, at_) : 0; }
  /// Where the change itself comes.
  std::uint32_t growAt() const { return at_; }
  std::uint32_t shrinkBelow() const { return at_; }
  bool preparing() const { return batchAt_ != (falling_ ? 0 : noSlot); }

private:
  void planAt(std::uint32_t at, std::uint32_t stretch, std::uint32_t work, bool falling) {
    falling_ = falling;
    at_ = at;
    stretch_ = stretch / 4;
    work_ = work;
    progressIs(0);
  }

  bool falling_ = false;
  std::uint32_t at_ = noSlot;
  std::uint32_t stretch_ = 0;
  std::uint32_t work_ = 0;
  std::uint32_t batchAt_ = noSlot;
};

} // namespace Glarn
