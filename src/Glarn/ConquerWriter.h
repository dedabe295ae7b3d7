// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerPos.h>
#include <Glarn/ConquerTable.h>
#include <Glarn/WriterCounters.h>
#include <Grace/Tails.h>
#include <Mem/WriterKickSm.h>

#include <array>
#include <cstdint>
#include <string>

namespace Glarn {

class Reject;

/// Is told when a slot shrink that had to wait for readers may go ahead.
class GlarnShrinker {
public:
  virtual void shrink() = 0;

protected:
  ~GlarnShrinker() = default;
};

/// The writer's side of the notification queue.
///
/// A change of a slot appends an entry and turns the slot's earlier one into a tombstone, so the
/// queue is bounded by the number of slots however far a reader lags. The writer never waits: a
/// full file is compacted into the other one, less what every reader has consumed.
///
/// The exception is the corral, the entries of the last slot shrink. A shadow must hear of a moved
/// record's new slot before it hears that the old one is empty, so those entries stay as they are,
/// and have no recorded position, until every reader has passed them.
class ConquerWriter final : public Conquer, public Mem::WriterKickSm {
public:
  /// The sequences from `start` to `end`; none if `start` is 0, and open-ended if `end` is.
  struct Corral {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool stands() const { return start != 0; }
    bool open() const { return stands() && end == 0; }
    bool contains(std::uint64_t seq) const {
      return stands() && seq >= start && (end == 0 || seq <= end);
    }
  };

  ConquerWriter(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                Writer::Counters& counters, bool localMem, bool pruneEnabled,
                GlarnShrinker& shrinker);

  /// Maps one file, or makes it if there is none. False, with the file unchanged, if it is not a
  /// sound file of this generation. The queue can be used once both are there and it is validated.
  bool attachConquer(ConquerTableId id, SharedMem::UlmoId ulmo);
  /// Puts a new, empty file in the place of any that there is.
  void format(ConquerTableId id, SharedMem::UlmoId ulmo);
  void detach();
  void cleanup() const;
  /// Memory that compacting into a smaller file frees goes back only once no follower can read it.
  void keepTailsIn(Grace::Tails& tails) {
    for (Mem::SharedMemWrapper& segment : segment_)
      segment.keepTailsIn(tails);
  }

  /// Checks both files, and takes the sequence and the slots' positions from the current one. No
  /// entry may name a slot from `mostSlots` on.
  bool validate(SharedMem::UlmoId ulmo, std::uint32_t mostSlots, std::string& reason);
  /// Whether both files are still in their place.
  bool validateFile() const;

  /// Makes sure that `count` notifications, of slots up to this one, will not fail for want of
  /// memory. The writer calls it before a change, which must never be seen without being queued.
  void reserve(std::uint32_t slot, std::uint32_t count = 1) {
    if (std::uint64_t{currentPos()} + count > capacity_[currentTableId_]) [[unlikely]]
      compact(prune());
    conquerPos_.cover(slot);
  }
  /// Starts to fetch what the slot's next notification reads: its position, and the live entry
  /// there, which becomes a tombstone. The position is the writer's own memory, so it is read; the
  /// entry is only hinted. Unless this is inlined first, g++ takes it for a function without effect
  /// and drops the call.
  [[gnu::always_inline]] void prefetchFor(std::uint32_t slot) const {
    if (std::uint32_t const pos = conquerPos_[slot]; pos < capacity_[currentTableId_])
      __builtin_prefetch(&currentTable()[pos], 1);
  }
  /// Queues a change of the slot, and wakes the readers that sleep. The room for it, and for the
  /// slot's position, has been reserved.
  void notify(std::uint32_t slot);
  /// Turns the slot's live entry into a tombstone ahead of the slot's next notification.
  void withdraw(std::uint32_t slot) {
    if (tombstone(slot))
      --counters_.liveNotifications;
  }

  /// Bracket the moves of a slot shrink.
  void markShrinkStart();
  void markShrinkEnd();
  /// The positions of this many slots keep their memory through a compaction.
  void slotCountIs(std::uint32_t count) { slotCount_ = count; }

  /// Whether every reader, or the one of that name, has consumed the last notification.
  bool quiesced() const;
  bool clientQuiesced(std::string const& readerName) const;

  Corral corral() const { return {queue().corralStart.load(), queue().corralEnd.load()}; }
  std::uint32_t currentPos() const { return currentTable().currentPos.load(); }
  Notification const& entry(std::uint32_t position) const { return currentTable()[position]; }
  /// Of the slot's live entry outside the corral, or `ConquerPos::none`.
  std::uint32_t position(std::uint32_t slot) const { return conquerPos_[slot]; }

private:
  /// What a compaction will make of the current file.
  struct Survey {
    std::uint32_t firstKept = 0;
    std::uint32_t pruned = 0; ///< These two count live entries only.
    std::uint32_t kept = 0;
    std::uint32_t slotsNamed = 0; ///< One more than the highest slot among those kept.
  };

  std::uint32_t numReaders() const override { return queue().numReaders.load(); }
  void updateNumReaders() override;
  void updateSequence(std::uint64_t const& previous, std::uint64_t const& sequence) override;

  /// The header that speaks of the whole queue.
  Header& queue() const { return *header_[primary]; }
  void corralIs(Corral corral);

  void map(ConquerTableId id, std::uint32_t size);
  void adoptCapacity(ConquerTableId id, std::uint32_t capacity);
  void resize(ConquerTableId id, std::uint32_t entries);
  NotificationTable& prepareOtherTable(std::uint32_t kept);
  bool tombstone(std::uint32_t slot);

  std::uint64_t prune() const;
  void compact(std::uint64_t minSeq);
  std::uint32_t findNextPosition(std::uint64_t minSeq) const;
  Survey survey(std::uint64_t minSeq) const;
  void dropPruned(Survey const& found, std::uint64_t minSeq);
  void copyKept(std::uint32_t firstKept, NotificationTable& to, Corral remaining);
  Corral adjustCorral(std::uint64_t minSeq) const;

  bool validateEntries(std::uint32_t mostSlots, std::uint32_t& live, Reject const& reject);
  bool validateBounds(std::uint64_t sequence, Reject const& reject) const;

  Writer::Counters& counters_;
  ConquerPos conquerPos_;
  bool pruneEnabled_;
  GlarnShrinker& shrinker_;
  std::uint32_t slotCount_ = 0;
  /// For each file, the entries that are mapped, and the need below which it is made smaller.
  std::array<std::uint32_t, 2> capacity_{};
  std::array<std::uint32_t, 2> shrinkCapacity_{};
};

} // namespace Glarn
