// SPDX-License-Identifier: Apache-2.0
// How the notification queue stays bounded: pruning, and the copy from one file into the other.

#include <Glarn/ConquerWriter.h>

#include <algorithm>
#include <span>

namespace Glarn {

/// The sequence up to which every reader has consumed the queue.
std::uint64_t ConquerWriter::prune() const {
  // An earlier writer of this table may have pruned, and readers must go on knowing that.
  std::uint64_t const old = queue().minSeq.load();
  if (old > sequence_)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "ConquerWriter::prune() minSeq:{} beyond the last sequence:{}", old, sequence_);
  if (!pruneEnabled_)
    return old;
  if (waitingForReaders()) {
    ORVO_TRACE(9, "ConquerWriter::prune() cannot prune, waiting for readers");
    return old;
  }

  std::uint64_t const lowest = lowestSequence({});
  if (lowest <= old) {
    ORVO_TRACE(9, "ConquerWriter::prune() cannot prune, minSeq:{} lowestSequence:{}", old, lowest);
    return old;
  }
  std::uint64_t const minSeq = std::min(lowest, sequence_);
  ORVO_TRACE(9,
             "ConquerWriter::prune() pruning up to minSeq:{} (old minSeq:{}) current sequence: {}",
             minSeq, old, sequence_);
  return minSeq;
}

void ConquerWriter::compact(std::uint64_t minSeq) {
  ORVO_TRACE(5, "ConquerWriter::compact() compacting {} table conquerPos:{} minSeq:{} sequence_:{}",
             currentTableId_ == primary ? "primary" : "secondary", currentPos(), minSeq, sequence_);

  // All that can fail comes first, and leaves the queue as it was.
  Survey const found = survey(minSeq);
  NotificationTable& other = prepareOtherTable(found.kept);
  Corral const remaining = adjustCorral(minSeq);

  dropPruned(found, minSeq);
  copyKept(found.firstKept, other, remaining);
  counters_.liveNotifications = found.kept;

  // A reader that sees the new generation finds the file complete, and the new minimum.
  corralIs(remaining);
  queue().minSeq.store(minSeq);
  queue().currentTable.setRefAtomic(otherThan(currentTableId_), countVersionStep);
  getTable();

  conquerPos_.trim(std::max(slotCount_, found.slotsNamed));
  ++counters_.compactions;
}

/// The first entry above `minSeq`. The last entry is kept in any case: it is from there that
/// readers, and the next writer, learn the queue's sequence.
std::uint32_t ConquerWriter::findNextPosition(std::uint64_t minSeq) const {
  if (currentPos() == 0)
    return 0;
  std::uint32_t const last = currentPos() - 1;
  if (entry(last).seq() < minSeq)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "ConquerWriter::findNextPosition() highSeq:{} less-than sequence:{}", entry(last).seq(),
        minSeq);
  std::span const entries(&entry(0), last);
  return std::ranges::upper_bound(entries, minSeq, {}, &Notification::seq) - entries.begin();
}

ConquerWriter::Survey ConquerWriter::survey(std::uint64_t minSeq) const {
  using Corruption = Orvo::CorruptionDetectedException;
  std::uint32_t const count = currentPos();
  if (count > capacity_[currentTableId_])
    Orvo::raise<Corruption>("ConquerWriter::compact() conquer index out-of-range, pos:{} max:{}",
                            count, capacity_[currentTableId_]);

  Survey found{.firstKept = findNextPosition(minSeq)};
  NotificationTable const& table = currentTable();
  std::uint64_t previous = 0;
  for (std::uint32_t pos = 0; pos < count; ++pos) {
    std::uint64_t const seq = table[pos].seq();
    bool const kept = pos >= found.firstKept;
    if (seq <= previous)
      Orvo::raise<Corruption>(
          "ConquerWriter::compact() prevNot:{} not in ascending order n.sequence:{} at position:{}",
          previous, seq, pos);
    if (!kept && seq > minSeq)
      Orvo::raise<Corruption>("ConquerWriter::compact() tomb pos:{} has n.sequence:{} > minSeq:{}",
                              pos, seq, minSeq);
    if (kept && seq < minSeq)
      Orvo::raise<Corruption>("ConquerWriter::compact() copy pos:{} has n.sequence:{} < minSeq:{}",
                              pos, seq, minSeq);
    previous = seq;

    std::uint32_t const slot = table[pos].slotId.load();
    if (slot == Notification::tombstone)
      continue;
    if (kept) {
      ++found.kept;
      found.slotsNamed = std::max(found.slotsNamed, slot + 1);
    } else {
      ++found.pruned;
    }
  }
  return found;
}

void ConquerWriter::dropPruned(Survey const& found, std::uint64_t minSeq) {
  if (found.pruned == 0)
    return;
  // A slot that also has a later entry gets its position back when that entry is copied.
  NotificationTable const& table = currentTable();
  for (std::uint32_t pos = 0; pos < found.firstKept; ++pos)
    conquerPos_.positionIs(table[pos].slotId.load(), ConquerPos::none);
  ++counters_.pruningCompactions;
  counters_.prunedNotifications += found.pruned;

  if (std::uint32_t const last = currentPos() - 1; table[last].seq() != minSeq)
    ORVO_TRACE(4,
               "Conquer::compact() pruned:{} minSeq:{} seq[0]:{} lastPos: {} seq[lastPos]:{} "
               "copyPos:{} seq[copyPos]:{}",
               found.pruned, minSeq, table[0].seq(), last, table[last].seq(), found.firstKept,
               table[found.firstKept].seq());
}

/// `remaining` is the corral as it will be afterwards: an entry that leaves it needs a position.
void ConquerWriter::copyKept(std::uint32_t firstKept, NotificationTable& to, Corral remaining) {
  NotificationTable const& table = currentTable();
  std::uint32_t const count = currentPos();
  ORVO_TRACE(5, "ConquerWriter::compact() copyPos:{} currentPos:{}", firstKept, count);

  std::uint32_t copied = 0;
  for (std::uint32_t pos = firstKept; pos < count; ++pos) {
    std::uint32_t const slot = table[pos].slotId.load();
    // The last entry is a tombstone only if a writer died before it could append the next.
    if (slot == Notification::tombstone && pos + 1 < count)
      continue;
    ORVO_TRACE(9, "ConquerWriter::compact() compacting notif {} to notif {}", pos, copied);
    std::uint64_t const seq = table[pos].seq();
    to[copied].store(seq, slot);
    conquerPos_.positionIs(slot, remaining.contains(seq) ? ConquerPos::none : copied);
    ++copied;
  }
  to.currentPos.store(copied);
}

/// What is left of the corral above `minSeq`.
ConquerWriter::Corral ConquerWriter::adjustCorral(std::uint64_t minSeq) const {
  Corral fence = corral();
  if (!fence.stands())
    return fence;
  if (!fence.open() && fence.end <= minSeq) {
    ORVO_TRACE(5, "ConquerWriter::adjustCorral() cleared corralStart:{} corralEnd:{} minSeq:{}",
               fence.start, fence.end, minSeq);
    return {};
  }
  if (fence.start <= minSeq) {
    ORVO_TRACE(5, "ConquerWriter::adjustCorral() adjusted corralStart from:{} to:{} minSeq:{}",
               fence.start, minSeq + 1, minSeq);
    fence.start = minSeq + 1;
  }
  ORVO_ASSERT(fence.open() || fence.start <= fence.end,
              "ConquerWriter::adjustCorral() corralStart:{} greater than corralEnd:{}", fence.start,
              fence.end);
  return fence;
}

} // namespace Glarn
