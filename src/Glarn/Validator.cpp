// SPDX-License-Identifier: Apache-2.0
#include <Glarn/Validator.h>

#include <algorithm>
#include <utility>

namespace Glarn {

using Corruption = Orvo::CorruptionDetectedException;

// A pending slot is on no chain, so the walk cannot meet it; starting the count at 1 stands in for
// it. With 5 slots occupied and one of them pending, the walk finds 4 and the total still comes to
// 5. The queue's marks get their size later, once its header has been checked.
Validator::Validator(Orvo::Platform::DebugHandler& handler, RecordType const& type,
                     SlotWriterTable const& slots, WriterHashMap const& hashMap,
                     ConquerWriter& conquer, std::uint32_t pendingSlot)
    : Debuggable(handler),
      type_(type),
      slots_(slots),
      hashMap_(hashMap),
      conquer_(conquer),
      occupiedSlots_(pendingSlot == noSlot ? 0 : 1),
      occupiedMarks_(slots.capacity(), false),
      freeMarks_(slots.capacity(), false) {}

bool Validator::validate(SharedMem::UlmoId ulmo, std::string const& tableName) {
  // Checks report damage in two ways: some return false through reject_, others throw a
  // corruption. Both end in the one failure message below. Other exceptions pass through to the
  // caller.
  try {
    if (doValidate(ulmo))
      return true;
  } catch (Corruption const& error) {
    reason_ = error.msg();
    ORVO_TRACE(0, "Validator::validate caught: {}", reason_);
  }
  ORVO_TRACE(0, "Validator::validate() Glarn {} validation failed: {}", tableName, reason_);
  return false;
}

bool Validator::doValidate(SharedMem::UlmoId ulmo) {
  // The headers come first because the walks rely on the sizes and positions that they hold.
  if (!validateHeaders(ulmo))
    return false;
  conquerMarks_.capacityIs(conquer_.currentPos());
  // The order matters: the walk over the chains sets the queue marks that walkNotifications reads
  // at the end.
  if (!walkOccupiedSlots() || !walkFreeSlots())
    return false;
  // A slot that is on neither a chain nor the free list shows only in this sum. With a capacity of
  // 8, 5 occupied and 2 free slots make 7, so one is lost.
  if (std::uint32_t const sum = occupiedSlots_ + freeSlots_; sum != slots_.capacity())
    return reject_(ORVO_HERE,
                   "Validator::doValidate() bad slotCount:{} occupiedSlots:{} freeSlots:{} "
                   "capacity:{}",
                   sum, occupiedSlots_, freeSlots_, slots_.capacity());
  return walkNotifications();
}

/// All three run, so that the log names every file that is damaged.
bool Validator::validateHeaders(SharedMem::UlmoId ulmo) {
  SlotTable::Header const& header = *slots_.header();
  // With a file of 4096 bytes and slots of 64, a high-water mark of 1000 is cut to 64. Local
  // memory takes the mark as it stands.
  std::uint32_t const fileSize = slots_.segment().memSize();
  // A file never gets shorter, so its length bounds a damaged high-water mark, and with it the
  // memory that the queue's entries can make the writer take.
  std::uint32_t const mostSlots =
      slots_.segment().localMem() ? header.mostSlots.load()
                                  : std::min(header.mostSlots.load(), fileSize / slots_.slotSize());

  // Each result is kept in its own variable, since calls joined by && would stop at the first
  // failure.
  bool const buckets = hashMap_.buckets().validate(ulmo, reason_);
  bool const slots = header.validate(debugHandler(), fileSize, slots_.slotSize(), ulmo, reason_);
  bool const queue = conquer_.validate(ulmo, mostSlots, reason_);
  return buckets && slots && queue;
}

bool Validator::walkOccupiedSlots() {
  ORVO_TRACE(5, "Validator::walkOccupiedSlots() starting");
  std::uint32_t const expected = slots_.occupied();
  IterHint hint;
  for (Slot const* slot = hashMap_.first(0, hint); slot;
       slot = hashMap_.next(type_.key(*slot), hint)) {
    // A chain that leads back to a slot already met ends here, because the second marking throws.
    // Without that, the walk could go round for ever.
    markOccupied(hint.slot);
    if (occupiedSlots_ > expected)
      return reject_(ORVO_HERE,
                     "Validator::walkOccupiedSlots() walkedSlots:{} is greater than "
                     "header->occupiedSlots:{}",
                     occupiedSlots_, expected);
  }

  ORVO_TRACE(5, "Validator::walkOccupiedSlots() marked {} slots", occupiedSlots_);
  // A chain that lost its tail shows up here as a count that is too low.
  return occupiedSlots_ == expected ||
         reject_(ORVO_HERE,
                 "Validator::walkOccupiedSlots() mismatch header->occupiedSlots:{} count:{}",
                 expected, occupiedSlots_);
}

void Validator::markOccupied(std::uint32_t index) {
  ORVO_TRACE(9, "Validator::markOccupied() slotIndex: {}", index);
  // The exchange sets the mark and returns the old one, so a slot reached twice, by one chain or
  // by two, is found at the second meeting.
  if (std::exchange(occupiedMarks_.get(index), true))
    Orvo::raise<Corruption>("Validator::markOccupied() duplicate slot: {}", index);
  ++occupiedSlots_;

  std::uint32_t const state = slots_[index].state.load();
  if ((state & Slot::OCCUPIED) == 0)
    Orvo::raise<Corruption>("Validator::markOccupied() missing OCCUPIED bit: 0x{:x}", state);
  if ((state & Slot::LOOKASIDE) != 0)
    Orvo::raise<Corruption>("Validator::markOccupied() stuck LOOKASIDE bit: 0x{:x}", state);

  // An occupied slot need not have an entry in the queue. If it has one, slot and entry must name
  // each other.
  std::uint32_t const position = conquer_.position(index);
  if (position == ConquerPos::none) {
    ORVO_TRACE(9,
               "Validator::markOccupied() no notification in conquer queue for occupied slotId:{}",
               index);
    return;
  }
  // The range is checked before the position is used to read an entry or to set a mark.
  if (position >= conquerMarks_.members())
    Orvo::raise<Corruption>("Validator::markOccupied() slot:{} bad conquer index:{} size:{}", index,
                            position, conquerMarks_.members());
  if (std::uint32_t const named = conquer_.entry(position).slotId.load(); named != index)
    Orvo::raise<Corruption>("Validator::markOccupied() slot:{} bad notification:{} slot:{}", index,
                            position, named);
  // The mark tells walkNotifications that this entry belongs to an occupied slot.
  if (std::exchange(conquerMarks_.get(position), true))
    Orvo::raise<Corruption>("Validator::markOccupied() slot:{} duplicate conquer position:{}",
                            index, position);
}

bool Validator::walkFreeSlots() {
  ORVO_TRACE(5, "Validator::walkFreeSlots() starting");
  // The link of a slot is followed only after checkFreeSlot has accepted its index, so a damaged
  // link is caught before it is used.
  for (std::uint32_t index = slots_.nextFree(); index != noSlot; index = slots_[index].link.next) {
    ORVO_TRACE(9, "Validator::walkFreeSlots() walking slotIndex: {}", index);
    if (!checkFreeSlot(index))
      return false;
    ++freeSlots_;
  }
  ORVO_TRACE(5, "Validator::walkFreeSlots() marked {} free slots", freeSlots_);
  return true;
}

bool Validator::checkFreeSlot(std::uint32_t index) {
  // The smaller of the two counts is the limit: with 64 in the header and a capacity of 32, index
  // 40 is refused.
  if (index >= std::min(slots_.header()->numSlots.value, slots_.capacity()))
    return reject_(
        ORVO_HERE,
        "Validator::walkFreeSlots() corrupted free slot detected with out of bound index: {}",
        index);
  // This also ends the walk over a free list that loops.
  if (std::exchange(freeMarks_.get(index), true))
    return reject_(ORVO_HERE, "Validator::walkFreeSlots() duplicate freeSlot detected: {}", index);

  // A free slot may still have an entry, since a removal is queued under the index of the slot it
  // emptied. The entry gets no mark here, which sets it apart from those of occupied slots.
  if (std::uint32_t const position = conquer_.position(index); position != ConquerPos::none) {
    if (position >= conquerMarks_.members())
      return reject_(ORVO_HERE,
                     "Validator::walkFreeSlots() slot index:{} has out of range conquer slot: {}",
                     index, position);
    if (std::uint32_t const named = conquer_.entry(position).slotId.load(); named != index)
      return reject_(ORVO_HERE,
                     "Validator::walkFreeSlots() slot index:{} has slot:{} with wrong conquer "
                     "slot:{}",
                     index, named, position);
  }
  return !slots_[index].occupied() ||
         reject_(ORVO_HERE,
                 "Validator::walkFreeSlots() corrupted free slot not marked as empty: {}", index);
}

bool Validator::walkNotifications() {
  ConquerWriter::Corral const corral = conquer_.corral();
  for (std::uint32_t position = 0; position < conquerMarks_.members(); ++position) {
    std::uint64_t const seq = conquer_.entry(position).seq();
    std::uint32_t const slot = conquer_.entry(position).slotId.load();
    // A tombstone names no slot, so it must be skipped before its value is used to look up a
    // position.
    if (slot == Conquer::Notification::tombstone)
      continue;

    // An entry in the corral is no slot's position, whatever has become of its slot since.
    std::uint32_t const mapped = conquer_.position(slot);
    if (corral.contains(seq)) {
      if (mapped == position)
        return reject_(ORVO_HERE,
                       "Validator::doValidate() corral pos:{} seq:{} slot:{} conquerPos:{}",
                       position, seq, slot, mapped);
      continue;
    }
    // An occupied slot's own entry was marked in the first walk, so an unmarked one that names it
    // is stale. If slot 3 has position 9, an entry at 5 that also names slot 3 fails here. The
    // capacity test keeps the index in range for the slot table.
    if (!conquerMarks_.get(position) && slot < slots_.capacity() && slots_[slot].occupied())
      return reject_(ORVO_HERE,
                     "Validator::doValidate() occupied slot:{} on deleted notification:{}", slot,
                     position);
    // Outside the corral a slot has at most one entry, the one at its position. If entries 2 and 7
    // both name free slot 4 and its position is 7, entry 2 fails.
    if (mapped != position)
      return reject_(ORVO_HERE,
                     "Validator::doValidate() conquer pos:{} has slot:{} seq:{} with wrong "
                     "conquerSlot:{}",
                     position, slot, seq, mapped);
  }
  return true;
}

} // namespace Glarn
