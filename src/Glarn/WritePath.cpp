// SPDX-License-Identifier: Apache-2.0
// The changes of a table. Readers look at the files between any two of these stores, and the writer
// may die there, so their order is part of the file format. See docs/table-files.md.

#include <Glarn/AutoMemMove.h>
#include <Glarn/WriterCore.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace Glarn {

Slot& WriterCore::beginUpdate(Place const& place) {
  conquer_.reserve(place.previous->next);
  return slots_.lookaside();
}

void WriterCore::endUpdate(std::uint32_t index) {
  // Readers take the value from the lookaside slot while this one is overwritten, so they wait for
  // nobody, not even for a writer that is stopped or dead.
  Slot& slot = slots_[index];
  Slot& lookaside = slots_.lookaside();
  lookaside.rhash.store(slot.rhash.load());
  slot.beginWrite();
  type_.copyValue(slot, lookaside);
  slot.endWrite();
  conquer_.notify(index);
}

std::uint32_t WriterCore::beginInsert(Place& place) {
  std::uint32_t const occupied = slots_.occupied();
  if (occupied >= std::min(slots_.workDueAt(), hashMap_.workDueAt())) [[unlikely]]
    makeRoom(place);
  prefetchChangeOf(slots_.nextFree());
  place.slot = &slots_[slots_.nextFree()];
  conquer_.reserve(slots_.nextFree());

  std::uint32_t const index = slots_.alloc(place.hash);
  place.slot->link.nextIs(place.previous->next);
  return index;
}

/// The growths that fall due at this insertion, or the batches that set them up. The place's links
/// lie in either file, and either may move.
void WriterCore::makeRoom(Place& place) {
  std::uint32_t const occupied = slots_.occupied();
  if (occupied >= slots_.workDueAt()) {
    AutoMemMove const previous(debugHandler(), place.previous, slots_.segment());
    AutoMemMove const current(debugHandler(), place.current, slots_.segment());
    if (occupied < slots_.capacity()) {
      prepare([&] { slots_.prepareGrowth(); }, [&] { slots_.giveUpPreparing(); });
    } else {
      slots_.grow();
      conquer_.slotCountIs(slots_.capacity());
      hashMap_.slotsGrew();
    }
  }
  if (occupied >= hashMap_.workDueAt()) {
    // A count that no doubling can catch up with would double the buckets at every insertion.
    if (occupied > slots_.capacity())
      Orvo::raise<Orvo::CorruptionDetectedException>(
          "GlarnWriter::write() bad occupiedSlots: {} num slots: {}", occupied, slots_.capacity());
    BucketWriterTable& buckets = hashMap_.buckets();
    AutoMemMove const previous(debugHandler(), place.previous, buckets.segment());
    AutoMemMove const current(debugHandler(), place.current, buckets.segment());
    if (occupied < hashMap_.growThreshold())
      prepare([&] { hashMap_.prepareGrowth(); }, [&] { hashMap_.giveUpPreparing(); });
    else
      hashMap_.reserveGrowth();
  }
}

/// Setting up a growth ahead is only a way to spread its work. So a want of memory leaves the rest
/// to the growth, which reports it if it lasts.
void WriterCore::prepare(auto const& batch, auto const& giveUp) {
  try {
    batch();
  } catch (Orvo::MemoryResourceException const& error) {
    giveUp();
    shortOfMemory(error);
  }
}

void WriterCore::endInsert(SlotLink& previous, std::uint32_t index) {
  slots_[index].endWrite();
  hashMap_.inserting(previous, index);
  previous.nextIs(index);
  hashMap_.inserted(previous, index);
  conquer_.notify(index);
  if (slots_.occupied() > hashMap_.growThreshold()) [[unlikely]]
    hashMap_.growBuckets();
}

std::uint32_t WriterCore::remove(Place const& place) {
  std::uint32_t const index = place.previous->next;
  conquer_.reserve(index);
  // The slot leaves its chain before it is emptied: to a reader, an empty slot behind an unchanged
  // link is corruption.
  place.previous->nextIs(place.slot->link.next);
  hashMap_.removed(place, index);
  slots_.free(index);
  conquer_.notify(index);
  return index;
}

void WriterCore::giveBackMemory() {
  if (slots_.occupied() >= std::max(slots_.workDueBelow(), hashMap_.workDueBelow())) [[likely]]
    return;
  // The slots and the buckets tend to shrink at the same removal, and each takes a while on a large
  // table. So the buckets wait for the next one.
  auto const slotShrinks = counters_.slotShrinks;
  shrinkAfterChange();
  if (counters_.slotShrinks != slotShrinks || slots_.occupied() >= hashMap_.workDueBelow())
    return;
  if (slots_.occupied() < hashMap_.shrinkThreshold())
    hashMap_.shrinkBuckets();
  else
    prepare([&] { hashMap_.prepareShrink(); }, [&] { hashMap_.giveUpPreparingShrink(); });
}

Slot& WriterCore::beginDirect(Place& place) {
  bool const existing = place.slot != nullptr;
  Slot* buffer = nullptr;
  if (existing) {
    buffer = &beginUpdate(place);
    directSlot_ = place.previous->next;
  } else {
    directSlot_ = beginInsert(place);
    directPrev_ = place.previous;
    buffer = place.slot;
  }
  ++counters_.directWrites;
  return *buffer;
}

void WriterCore::commitDirect() {
  checkOwnership();
  ORVO_TRACE(9, "GlarnWriter::directCommit() slot: {}", directSlot_);
  ORVO_ASSERT(directSlot_ != noSlot, "GlarnWriter::directCommit() not in direct mode! Make sure "
                                     "the DirectIs/Commit are properly paired!");
  ++counters_.directCommits;
  // The event loop may have compacted the queue since the operation began.
  conquer_.reserve(directSlot_);
  std::uint32_t const index = std::exchange(directSlot_, noSlot);
  if (SlotLink* const previous = std::exchange(directPrev_, nullptr))
    endInsert(*previous, index);
  else
    endUpdate(index);

  if (std::exchange(shrinkDeferred_, false))
    shrinkAfterChange();
}

void WriterCore::unbalanced(std::string_view operation, std::string_view attempt) const {
  ORVO_FAIL("GlarnWriter::{}() unbalanced directSlot:{} containing value:{}{} - Make sure the "
            "DirectIs/Commit are properly paired!",
            operation, directSlot_, type_.valueText(slots_[directSlot_]), attempt);
}

/// A shrink needs room in the queue for its moves. The change before it has happened, and must not
/// look to its caller as if it had failed, so a want of memory only leaves it to the next removal.
/// Damage that a shrink meets is the table's, not the change's: from the next change on, the table
/// refuses them all until it is made anew.
void WriterCore::shrinkAfterChange() {
  if (slots_.occupied() >= slots_.workDueBelow()) [[likely]]
    return;
  try {
    shrinkSparse();
  } catch (Orvo::MemoryResourceException const& error) {
    shortOfMemory(error);
  } catch (Orvo::CorruptionDetectedException const& error) {
    ORVO_TRACE(0, "GlarnWriter: {} found damaged in a shrink: {}", rootPath_, error.msg());
    unsound_ = true;
  }
}

/// Once every follower has passed the last shrink, the queue asks for the next.
void WriterCore::shrink() { shrinkAfterChange(); }

void WriterCore::shrinkSparse() {
  // The event loop may call while a direct operation is open, whose slot and link must stay put.
  if (directSlot_ != noSlot)
    shrinkDeferred_ = true;
  else if (slots_.sparse())
    doMaybeShrinkSlots(slots_.shrinkThreshold());
  else
    prepare([&] { moveSlotsAhead(); }, [&] { slots_.giveUpPreparingShrink(); });
}

/// A batch of the moves of the next shrink, done ahead. Like the shrink's own, its moves stand in a
/// corral while followers read them, and the next batch or the shrink waits for them to pass.
void WriterCore::moveSlotsAhead() {
  if (conquer_.corral().stands())
    return;
  hashMap_.slotsMoving();
  std::uint32_t const target = slots_.shrinkTarget();
  std::uint32_t const end = slots_.shrinkBatchEnd();
  std::uint32_t from = slots_.shrinkScanned();
  bool roomBelow = true;
  // A batch cut short still leaves the slots before it scanned.
  inCorral(
      [&] {
        for (; from < end; ++from) {
          prefetchMove(from);
          if (!slots_[from].occupied())
            continue;
          // With nothing free below the target, the table is filling up again.
          roomBelow = slots_.nextFree() < target;
          if (!roomBelow)
            break;
          moveSlot(from);
          slots_.release(from);
        }
      },
      [&] { slots_.shrinkScannedIs(from); });
  slots_.shrinkScannedIs(from);
  if (!roomBelow)
    slots_.giveUpPreparingShrink();
}

void WriterCore::doMaybeShrinkSlots(std::uint32_t threshold) {
  if (conquer_.corral().stands()) {
    ORVO_TRACE(5, "GlarnWriter::doMaybeShrinkSlots() shrink started, ignoring shrinkThreshold:{}",
               threshold);
    return;
  }
  // Less than half full afterwards, so that the table does not have to grow again at once.
  std::uint32_t const target = std::max(slots_.minSlots(), 4 * std::bit_floor(slots_.occupied()));
  ORVO_TRACE(5, "GlarnWriter::doMaybeShrinkSlots() threshold:{} shrinkThreshold:{}{}", target,
             threshold, threshold > target ? " SUPER SHRINK!" : "");

  moveSlotsBelow(target);
  conquer_.slotCountIs(target);
  slots_.shrink(target);
  ORVO_TRACE(5, "GlarnWriter::doMaybeShrinkSlots() at threshold:{} done", target);
}

void WriterCore::moveSlotsBelow(std::uint32_t target) {
  hashMap_.slotsMoving();
  std::uint32_t freeSlots = slots_.purgeFreeSlots(target);
  // What was moved ahead left its slots free.
  std::uint32_t begin = target;
  if (target == slots_.shrinkTarget()) {
    begin = slots_.shrinkScanned();
    freeSlots += begin - target;
  }
  // The counts are checked as the slots are met. A count that is wrong can only run out of free
  // slots below the target before then, which is the same fault. The moves made before a failure
  // are whole and queued; the table just stays as large as it was.
  inCorral(
      [&] {
        for (std::uint32_t from = begin; from < slots_.capacity(); ++from) {
          prefetchMove(from);
          if (!slots_[from].occupied()) {
            ++freeSlots;
            ORVO_TRACE(9, "GlarnWriter::doMaybeShrinkSlots skipping not occupied slot:{}", from);
          } else if (slots_.nextFree() == noSlot) {
            slots_.freeCountMismatch(freeSlots);
          } else {
            moveSlot(from);
          }
        }
        slots_.checkFreeCount(freeSlots);
      },
      [&] { slots_.restoreFreeSlots(target); });
}

/// Followers read the moves of a pass in a corral, which ends with the pass whatever comes of it.
/// `undo` puts right what a pass that throws leaves behind.
void WriterCore::inCorral(auto const& moves, auto const& undo) {
  conquer_.markShrinkStart();
  try {
    moves();
  } catch (...) {
    undo();
    conquer_.markShrinkEnd();
    throw;
  }
  conquer_.markShrinkEnd();
}

/// The moves go through the slot file in order, but each looks for its link in a bucket anywhere,
/// and turns an entry anywhere in the queue into a tombstone. Fetching those ahead lets the waits
/// of several moves overlap. The slot's reversed hash names its bucket without hashing the key.
void WriterCore::prefetchMove(std::uint32_t from) const {
  constexpr std::uint32_t far = 32;
  constexpr std::uint32_t near = 16;
  if (from + far < slots_.capacity()) {
    if (Slot const& slot = slots_[from + far]; slot.occupied())
      hashMap_.prefetchBucket(Orvo::Util::reverse(slot.rhash.load()));
  }
  if (from + near < slots_.capacity()) {
    if (Slot const& slot = slots_[from + near]; slot.occupied()) {
      hashMap_.prefetchChain(Orvo::Util::reverse(slot.rhash.load()));
      prefetchChangeOf(from + near);
    }
  }
}

void WriterCore::moveSlot(std::uint32_t from) {
  // A slot whose reversed hash is damaged is not on the chain that it names. Its key then finds the
  // link, or shows the damage.
  SlotLink* link = hashMap_.linkNaming(from);
  if (link == nullptr)
    link = hashMap_.linkTo(type_.key(slots_[from]));
  if (link == nullptr || link->next != from)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "GlarnWriter::doMaybeShrinkSlots() fromSlot:{} {}", from,
        link == nullptr ? "key not found" : "not referenced");
  conquer_.reserve(from, 2);

  std::uint32_t const to = slots_.move(from);
  ORVO_TRACE(9, "GlarnWriter::doMaybeShrinkSlots() moving fromSlot:{} toSlot:{}", from, to);
  link->nextIs(to);
  hashMap_.moved(from, to);

  // A shadow that finds the old slot empty must have heard of the new one, or it would report a
  // removal. So the old slot's earlier notification goes before the slot is emptied.
  conquer_.notify(to);
  conquer_.withdraw(from);
  slots_.vacate(from);
  conquer_.notify(from);
}

} // namespace Glarn
