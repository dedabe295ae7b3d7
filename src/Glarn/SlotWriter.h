// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GrowthSchedule.h>
#include <Glarn/MapDescriptor.h>
#include <Glarn/RecordType.h>
#include <Glarn/SlotTable.h>
#include <Glarn/WriterCounters.h>
#include <Grace/Tails.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace Glarn {

/// The writer's side of the slot file: it formats the file, keeps the free list, and grows and
/// shrinks the array. Between operations each slot is either occupied or on the free list.
///
/// The free list holds the lower slots first: every slot below a power of two comes before every
/// slot above it. A shrink can then drop all of the list beyond its target with one store, and the
/// slots that it moves can be moved ahead, over the removals before it, since the slots that they
/// leave are handed out only once none below is free. A list that a writer found in another order
/// is put in order by the next shrink.
///
/// Growing and shrinking may move the mapping. If either fails, the table stays usable.
class SlotWriterTable : public SlotTable {
public:
  SlotWriterTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                  MapDescriptor const& options, RecordType const& type, Writer::Counters& counters,
                  std::string classType);

  /// Maps the file, or makes it if there is none. False, with the file unchanged, if it is not a
  /// sound file of this generation and table.
  bool attach(SharedMem::UlmoId ulmo);
  /// Puts a new, empty file in the place of any that there is.
  void format(SharedMem::UlmoId ulmo);
  int detach();
  void cleanup() const;
  /// Lets the keeper decide when a shrink gives the file's memory back.
  void keepTailsIn(Grace::Tails& tails) { segment_.keepTailsIn(tails); }

  std::uint32_t capacity() const { return numSlots_; }
  std::uint32_t occupied() const { return header_ ? header_->occupiedSlots.load() : 0; }
  std::uint32_t minSlots() const { return minSlots_; }
  std::uint32_t maxSlots() const { return maxSlots_; }

  /// Every index comes through here, so a damaged link is reported instead of followed.
  Slot& operator[](std::uint32_t index) const {
    if (index >= numSlots_) [[unlikely]]
      outOfRange(index);
    return slotAt(index);
  }

  /// The slot that `alloc` will take, or `noSlot` if the table must grow first.
  std::uint32_t nextFree() const { return header_->freeSlots.load(); }
  /// Refills the empty free list. Throws `TableFullException` if the table may not grow.
  void grow();
  /// The occupancy from which an insertion must first call `prepareGrowth`, or `grow` once the
  /// free list is empty.
  std::uint32_t workDueAt() const { return schedule_.dueAt(); }
  /// Sets up the batch of the slots that the next `grow` will add that is due, so that no single
  /// insertion pays for all of them. It may move the mapping. A batch that finds no memory throws,
  /// and leaves the rest to `grow` once `giveUpPreparing` has been called.
  void prepareGrowth();
  void giveUpPreparing() { schedule_.giveUpPreparing(); }
  /// Takes the next free slot, and leaves its link, state and value to the caller.
  std::uint32_t alloc(std::uint32_t hash);
  /// Takes back a slot that no chain leads to.
  void free(std::uint32_t index);

  /// The largest power of two below the slot count, or 0 if the table may not shrink.
  std::uint32_t shrinkThreshold() const { return shrinkThreshold_; }
  bool sparse() const { return occupied() < shrinkThreshold_ / 2; }

  /// The occupancy below which a removal must first move a batch of the slots that the next shrink
  /// leaves out, or shrink.
  std::uint32_t workDueBelow() const { return shrinkSchedule_.dueBelow(); }
  /// The slots from the next shrink's target up to `shrinkScanned()` are free. The caller moves
  /// the occupied ones from there up to `shrinkBatchEnd()` with `move` and `release`, and then
  /// says how far it went.
  std::uint32_t shrinkTarget() const { return shrinkTarget_; }
  std::uint32_t shrinkScanned() const { return shrinkScanned_; }
  std::uint32_t shrinkBatchEnd() const;
  void shrinkScannedIs(std::uint32_t end);
  void giveUpPreparingShrink() { shrinkSchedule_.giveUpPreparing(); }
  /// Puts a slot that `move` and `vacate` have emptied back on the free list.
  void release(std::uint32_t index) { pushFree(index); }

  /// The steps of a shrink to `count` slots, a power of two. The purge makes the free list hold
  /// only the free slots below `count`, and returns how many; `move` copies an occupied slot into
  /// the first of them and returns it; and `vacate` empties the original once no chain leads to it.
  /// Either `shrink` or `restoreFreeSlots` ends it. `checkFreeCount` throws unless the free slots
  /// that the caller counted and the occupied ones make up the table.
  std::uint32_t purgeFreeSlots(std::uint32_t count);
  std::uint32_t move(std::uint32_t from);
  void checkFreeCount(std::uint32_t freeSlots) const {
    if (std::uint64_t{occupied()} + freeSlots != header_->numSlots.value) [[unlikely]]
      freeCountMismatch(freeSlots);
  }
  [[noreturn, gnu::cold]] void freeCountMismatch(std::uint32_t freeSlots) const;
  void vacate(std::uint32_t index);
  void shrink(std::uint32_t count);
  void restoreFreeSlots(std::uint32_t count);

private:
  [[noreturn]] void outOfRange(std::uint32_t index) const;
  void map(std::uint32_t size);
  bool reusable(std::uint32_t fileSize, SharedMem::UlmoId ulmo) const;
  std::uint32_t bytesFor(std::uint32_t count) const;
  std::uint32_t grownCount() const;
  void resize(std::uint32_t from, std::uint32_t count);
  void adoptCount(std::uint32_t count);
  void planGrowth();
  void planShrink();
  void initializeSlot(Slot& slot) const;
  void prepareSlots(std::uint32_t end);
  void pushFree(std::uint32_t index);
  std::uint32_t takeFree();
  void lostShrinkProgress(std::uint32_t index);
  void orderFreeSlots(std::uint32_t begin, std::uint32_t end);
  void learnFreeOrder(std::uint32_t count);
  void forgetFreeOrder();
  std::uint32_t freeBelow(std::uint32_t count) const;
  void dropFreeFrom(std::uint32_t count);
  static unsigned rankOf(std::uint32_t index) { return std::bit_width(index); }

  /// The slots that a batch of moves ahead of a shrink looks at: it waits for a few hundred chains,
  /// some tens of microseconds. A shrink that has no more to look at does it all itself, since done
  /// ahead it would only cost its followers a corral more.
  static constexpr std::uint32_t shrinkBatch = 256;

  RecordType const& type_;
  Writer::Counters& counters_;
  std::string classType_;
  bool fixedCapacity_;
  bool shrinkSlots_;
  std::uint32_t maxSlots_;
  std::uint32_t minSlots_;
  std::uint32_t numSlots_ = 0;
  std::uint32_t shrinkThreshold_ = 0;
  /// The slots from `numSlots_` up to here are set up and linked in order, ending the list there.
  /// No published count includes them, so a writer that restarts just sets them up again.
  std::uint32_t prepared_ = 0;
  GrowthSchedule schedule_;

  /// The free list in runs of one rank each, in ascending rank, where a slot's rank is the number
  /// of bits of its index. Each run's last slot, its length, and a bit for each run that is there.
  /// A push goes to the front of its run, so a run's last slot leaves it last.
  bool ordered_ = false;
  std::uint64_t runs_ = 0;
  std::array<std::uint32_t, 33> runTail_{};
  std::array<std::uint32_t, 33> runLength_{};

  GrowthSchedule shrinkSchedule_;
  std::uint32_t shrinkTarget_ = noSlot;
  std::uint32_t shrinkScanned_ = noSlot;
};

} // namespace Glarn
