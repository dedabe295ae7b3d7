// SPDX-License-Identifier: Apache-2.0
#include <Glarn/SlotWriter.h>
#include <Glarn/TableFullException.h>
#include <Mem/Pages.h>
#include <Orvo/Util.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

namespace Glarn {

namespace {

/// The largest power of two of slots that keeps a new file within one page.
std::uint32_t slotsInOnePage(std::uint32_t slotSize) {
  std::uint32_t const headerSize = SlotTable::headerSize(slotSize);
  std::uint32_t const fit =
      Mem::pageSize_ > headerSize ? (Mem::pageSize_ - headerSize) / slotSize : 0;
  return std::max(std::bit_floor(fit), 1U);
}

} // namespace

SlotWriterTable::SlotWriterTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                                 MapDescriptor const& options, RecordType const& type,
                                 Writer::Counters& counters, std::string classType)
    : SlotTable(handler, rootPath, options.localMem, slotSizeFor(type.size())),
      type_(type),
      counters_(counters),
      classType_(std::move(classType)),
      fixedCapacity_(options.fixedCapacity),
      shrinkSlots_(options.shrinkSlots),
      maxSlots_(options.maxSize),
      minSlots_(fixedCapacity_ ? maxSlots_ : slotsInOnePage(slotSize())) {
  if (options.localMem) {
    segment_.useHeapIs(options.useHeap);
    if (options.heapCheckEnabled)
      segment_.enableHeapCheck();
  }
}

bool SlotWriterTable::attach(SharedMem::UlmoId ulmo) {
  detach();
  std::uint32_t const existing = segment_.memSize();
  if (existing == 0) {
    format(ulmo);
    return true;
  }

  map(headerSize(slotSize()));
  if (!reusable(existing, ulmo))
    return false;

  std::uint32_t const count = header_->numSlots.loadAtomic().value;
  if (!segment_.backs(bytesFor(count))) {
    ORVO_TRACE(1, "SlotWriter::attach() {} lacks the memory for its {} slots",
               segment_.getFilename(), count);
    return false;
  }
  void* const base = segment_.resize(bytesFor(count));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "SlotWriter::attach() failed to resize {} to size {} : {}", segment_.getFilename(),
        bytesFor(count), segment_.errorText());
  header_ = static_cast<Header*>(base);
  learnFreeOrder(count);
  adoptCount(count);
  ORVO_TRACE(2, "SlotWriter::attach() to existing {}", segment_.getFilename());
  header_->trace(debugHandler());
  return true;
}

bool SlotWriterTable::reusable(std::uint32_t fileSize, SharedMem::UlmoId ulmo) const {
  std::string reason;
  bool const sound = header_->ulmo == ulmo &&
                     header_->validate(debugHandler(), fileSize, slotSize(), ulmo, reason);
  if (Mem::VerU32 const count = header_->numSlots; fixedCapacity_ && count.value != minSlots_) {
    ORVO_TRACE(1,
               "SlotWriter::attach() wanted capacity:{} for fixed-size table, but existing file "
               "has capacity:{}",
               minSlots_, count);
    return false;
  }
  return sound && header_->valueSize == type_.size();
}

void SlotWriterTable::format(SharedMem::UlmoId ulmo) {
  Header const fresh(debugHandler(), minSlots_, maxSlots_, ulmo, type_.name(), type_.size(),
                     classType_);
  std::uint32_t const size = bytesFor(minSlots_);
  bool const existed = segment_.memSize() != 0;
  detach();
  segment_.removeFile();
  map(size);

  std::construct_at(header_, fresh);
  initializeSlot(lookaside());
  prepareSlots(minSlots_);
  header_->freeSlots.store(0);
  orderFreeSlots(0, minSlots_);
  adoptCount(minSlots_);

  if (existed)
    ORVO_TRACE(1, "SlotWriter::attach() re-formatted {}", segment_.getFilename());
  else if (!segment_.localMem())
    ORVO_TRACE(2, "SlotWriter::attach() to new file {}", segment_.getFilename());
  header_->trace(debugHandler());
}

void SlotWriterTable::map(std::uint32_t size) {
  header_ = static_cast<Header*>(segment_.attach(size, Mem::Mode::readWrite));
  if (!header_)
    Orvo::raiseCannotMake(segment_.errorCode(),
                          "SlotWriter::attach() cannot attach to shmem {} size:{}: {}",
                          segment_.getFilename(), size, segment_.errorText());
}

int SlotWriterTable::detach() {
  ORVO_TRACE(5, "SlotWriter::detach()");
  numSlots_ = 0;
  shrinkThreshold_ = 0;
  prepared_ = 0;
  schedule_.clear();
  forgetFreeOrder();
  shrinkSchedule_.clear();
  shrinkTarget_ = shrinkScanned_ = noSlot;
  return SlotTable::detach();
}

void SlotWriterTable::cleanup() const {
  ORVO_TRACE(3, "SlotWriter::cleanup() removing file: {}", segment_.getFilename());
  segment_.removeFile();
}

void SlotWriterTable::outOfRange(std::uint32_t index) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "SlotWriter::Slots::operator[] out-of-range index: {} max:{}", index,
      std::max(numSlots_, 1U) - 1);
}

std::uint32_t SlotWriterTable::bytesFor(std::uint32_t count) const {
  std::uint64_t const bytes = fileSizeFor(slotSize(), count);
  if (bytes > std::numeric_limits<std::uint32_t>::max())
    ORVO_THROW(TableFullException, "SlotWriter: {} slots do not fit in the file of {}", count,
               rootPath_);
  return static_cast<std::uint32_t>(bytes);
}

void SlotWriterTable::resize(std::uint32_t from, std::uint32_t count) {
  ORVO_TRACE(5, "SlotWriter::resize() {} from {} to {} slots", rootPath_, from, count);
  if (count > maxSlots_)
    ORVO_TRACE(5, "SlotWriter::resize() overflowing by {} slots", count - maxSlots_);

  void* const base = segment_.resize(bytesFor(count));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "SlotWriter::resize() failed to resize {} from {} to {} slots, needed {} bytes. Reason: {}",
        segment_.getFilename(), from, count, bytesFor(count), segment_.errorText());
  if (base != header_) {
    ORVO_TRACE(5, "SlotWriter::resize() remap base address changed from {} to {}",
               fmt::ptr(header_), base);
    ++counters_.slotRemaps;
    header_ = static_cast<Header*>(base);
  }
  ORVO_TRACE(5, "SlotWriter::resize() to {} successfully", count);
}

void SlotWriterTable::adoptCount(std::uint32_t count) {
  numSlots_ = count;
  prepared_ = count;
  bool const mayShrink = shrinkSlots_ && !fixedCapacity_ && count > minSlots_;
  shrinkThreshold_ = mayShrink ? std::bit_floor(count - 1) : 0;
  ORVO_TRACE(5, "SlotWriter::shrinkThreshold(): shrinkThreshold_:{}", shrinkThreshold_);
  planGrowth();
  planShrink();
}

// Past the configured size the table grows by a tenth, and that is set up ahead too, since every
// insertion from there on may wait for it. Most tables stop at their configured size, so the first
// growth beyond it, the shortest, is not: a full table holds nothing ahead of need. A growth that
// would not fit in the file has nothing to set up either: it is refused.
void SlotWriterTable::planGrowth() {
  std::uint32_t const target = fixedCapacity_ ? numSlots_ : grownCount();
  bool const ahead = numSlots_ != maxSlots_ &&
                     fileSizeFor(slotSize(), target) <= std::numeric_limits<std::uint32_t>::max();
  std::uint32_t const stretch = ahead ? target - numSlots_ : 0;
  schedule_.plan(numSlots_, stretch, stretch);
}

// A shrink that comes on time has the shrink threshold for its target. The slots that it moves are
// moved ahead, over the removals of the last quarter of the fall to it, in the order in which the
// shrink would meet them. The slots that they leave are free, and stay so while the list hands out
// a slot below the target first.
void SlotWriterTable::planShrink() {
  shrinkTarget_ = shrinkScanned_ = noSlot;
  if (shrinkThreshold_ == 0) {
    shrinkSchedule_.clear();
    return;
  }
  std::uint32_t const below = shrinkThreshold_ / 2;
  std::uint32_t const target = std::max(minSlots_, shrinkThreshold_);
  if (ordered_ && numSlots_ - target > shrinkBatch) {
    shrinkTarget_ = shrinkScanned_ = target;
    shrinkSchedule_.planShrink(below, below, numSlots_ - target);
  } else {
    shrinkSchedule_.planShrink(below, below, 0);
  }
}

std::uint32_t SlotWriterTable::shrinkBatchEnd() const {
  return std::min(numSlots_, shrinkScanned_ + shrinkBatch);
}

void SlotWriterTable::shrinkScannedIs(std::uint32_t end) {
  shrinkScanned_ = end;
  shrinkSchedule_.progressIs(end - shrinkTarget_);
}

/// Only once no slot below the target is free does the list hand out one that was moved from.
void SlotWriterTable::lostShrinkProgress(std::uint32_t index) {
  if (index >= shrinkScanned_)
    return;
  shrinkScanned_ = shrinkTarget_;
  shrinkSchedule_.planShrink(shrinkThreshold_ / 2, shrinkThreshold_ / 2, numSlots_ - shrinkTarget_);
}

void SlotWriterTable::prepareGrowth() {
  // A batch takes a fraction of a millisecond, and the growth to the largest table some hundreds.
  constexpr std::uint32_t batch = 1024;
  std::uint32_t const end = std::min(grownCount(), prepared_ + batch);
  resize(numSlots_, end);
  prepareSlots(end);
  schedule_.progressIs(prepared_ - numSlots_);
}

void SlotWriterTable::initializeSlot(Slot& slot) const {
  std::construct_at(&slot);
  type_.storeDefault(slot);
}

/// Initialises the slots up to `end`, which no published count includes yet, and links them in
/// ascending order behind those that are set up already.
void SlotWriterTable::prepareSlots(std::uint32_t end) {
  ORVO_ASSERT(prepared_ < end, "SlotWriterTable::prepareSlots() bad index range, start: {} end: {}",
              prepared_, end);
  for (std::uint32_t index = prepared_; index < end; ++index) {
    Slot& slot = slotAt(index);
    initializeSlot(slot);
    slot.link.nextIs(index + 1 < end ? index + 1 : noSlot);
  }
  if (prepared_ > numSlots_)
    slotAt(prepared_ - 1).link.nextIs(prepared_);
  prepared_ = end;
}

/// Doubles up to the maximum, and adds a tenth from there on.
std::uint32_t SlotWriterTable::grownCount() const {
  std::uint32_t const count = std::max(numSlots_, 1U);
  if (count < maxSlots_)
    return std::min(2 * count, maxSlots_);
  // The float lies a little above 1.1, so 100 slots become 111. A double holds the product exactly.
  return static_cast<std::uint32_t>(std::ceil(static_cast<double>(count) * 1.1F));
}

void SlotWriterTable::grow() {
  Mem::VerU32 const before = header_->numSlots;
  if (occupied() != before.value)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "SlotWriter::grow() the slot table is full but numSlots: {} and occupiedSlots: {} are not "
        "equal",
        before, occupied());
  if (fixedCapacity_)
    ORVO_THROW(TableFullException,
               "SlotWriter::alloc() Glarn table full (occupancy:{} tableSize:{}) {}", occupied(),
               maxSlots_, rootPath_);

  std::uint32_t const count = grownCount();
  if (prepared_ < count) {
    resize(numSlots_, count);
    prepareSlots(count);
  }

  // A reader that sees the new count may look at every slot below it, and checks the free list's
  // head and the high-water mark against it.
  header_->mostSlots.store(std::max(header_->mostSlots.load(), count));
  header_->numSlots.setRefAtomic(count, countVersionStep);
  header_->freeSlots.store(numSlots_);
  orderFreeSlots(numSlots_, count);

  ORVO_TRACE(2, "SlotWriter::grow() {} from {} slots to {}", rootPath_, before, header_->numSlots);
  adoptCount(count);
  ++counters_.slotGrows;
}

std::uint32_t SlotWriterTable::alloc(std::uint32_t hash) {
  std::uint32_t const index = takeFree();
  slotAt(index).rhash.store(Orvo::Util::reverse(hash));
  header_->occupiedSlots.store(occupied() + 1);
  ++counters_.slotAllocs;
  return index;
}

void SlotWriterTable::free(std::uint32_t index) {
  Slot& slot = (*this)[index];
  slot.state.store(slot.state.load() & ~Slot::OCCUPIED);
  pushFree(index);
  header_->occupiedSlots.store(occupied() - 1);
  ++counters_.slotFrees;
}

void SlotWriterTable::pushFree(std::uint32_t index) {
  SlotLink& link = slotAt(index).link;
  if (!ordered_) {
    link.nextIs(nextFree());
    header_->freeSlots.store(index);
    return;
  }
  unsigned const rank = rankOf(index);
  std::uint64_t const bit = std::uint64_t{1} << rank;
  if (std::uint64_t const below = runs_ & (bit - 1); below == 0) {
    link.nextIs(nextFree());
    header_->freeSlots.store(index);
  } else {
    SlotLink& behind = slotAt(runTail_[std::bit_width(below) - 1]).link;
    link.nextIs(behind.next);
    behind.nextIs(index);
  }
  if ((runs_ & bit) == 0) {
    runTail_[rank] = index;
    runs_ |= bit;
  }
  ++runLength_[rank];
}

std::uint32_t SlotWriterTable::takeFree() {
  std::uint32_t const index = nextFree();
  header_->freeSlots.store((*this)[index].link.next);
  if (ordered_) {
    unsigned const rank = rankOf(index);
    // A head that is not of the lowest run means that the list is not the one that was kept.
    if (rank != static_cast<unsigned>(std::countr_zero(runs_))) [[unlikely]]
      forgetFreeOrder();
    else if (--runLength_[rank] == 0)
      runs_ &= ~(std::uint64_t{1} << rank);
  }
  if (index >= shrinkTarget_) [[unlikely]]
    lostShrinkProgress(index);
  return index;
}

/// The free list is now the slots from `begin` to `end`, in ascending order.
void SlotWriterTable::orderFreeSlots(std::uint32_t begin, std::uint32_t end) {
  forgetFreeOrder();
  ordered_ = true;
  for (unsigned rank = rankOf(begin); begin < end; ++rank) {
    auto const runEnd =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(end, std::uint64_t{1} << rank));
    runTail_[rank] = runEnd - 1;
    runLength_[rank] = runEnd - begin;
    runs_ |= std::uint64_t{1} << rank;
    begin = runEnd;
  }
}

/// A list that another writer left is in order if that writer was this one's kind. It is read
/// before the table is validated, so it is bounded by the count.
void SlotWriterTable::learnFreeOrder(std::uint32_t count) {
  forgetFreeOrder();
  ordered_ = true;
  unsigned last = 0;
  std::uint32_t steps = 0;
  for (std::uint32_t index = nextFree(); index != noSlot; index = slotAt(index).link.next) {
    unsigned const rank = rankOf(index);
    if (index >= count || ++steps > count || rank < last) {
      ORVO_TRACE(5, "SlotWriter::attach() {} keeps its free slots out of order", rootPath_);
      forgetFreeOrder();
      return;
    }
    runs_ |= std::uint64_t{1} << rank;
    runTail_[rank] = index;
    ++runLength_[rank];
    last = rank;
  }
}

void SlotWriterTable::forgetFreeOrder() {
  ordered_ = false;
  runs_ = 0;
  runLength_.fill(0);
}

/// The free slots below a power of two.
std::uint32_t SlotWriterTable::freeBelow(std::uint32_t count) const {
  std::uint32_t length = 0;
  for (unsigned rank = 0; rank < rankOf(count); ++rank)
    length += runLength_[rank];
  return length;
}

/// Ends the list before the first free slot at or above a power of two.
void SlotWriterTable::dropFreeFrom(std::uint32_t count) {
  unsigned const rank = rankOf(count);
  std::uint64_t const below = runs_ & ((std::uint64_t{1} << rank) - 1);
  if (below == 0)
    header_->freeSlots.store(noSlot);
  else
    slotAt(runTail_[std::bit_width(below) - 1]).link.nextIs(noSlot);
  runs_ = below;
  std::fill(runLength_.begin() + rank, runLength_.end(), 0);
}

// A list in order ends below the count at the last of its runs there. One in another order is made
// anew from the slots' state words, which lie in order, where following it would wait for memory at
// every slot. A free slot's link may change under a reader that stands there, since the link's
// version tells it to start over.
std::uint32_t SlotWriterTable::purgeFreeSlots(std::uint32_t count) {
  ORVO_ASSERT(count < numSlots_, "SlotWriter::purgeFreeSlots() bad threshold: {} numSlots:{}",
              count, numSlots_);
  if (nextFree() == noSlot)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "SlotWriterTable::purgeFreeSlots() free-list is empty");
  if (ordered_ && std::has_single_bit(count)) {
    std::uint32_t const length = freeBelow(count);
    dropFreeFrom(count);
    ORVO_TRACE(7, "SlotWriter::purgeFreeSlots() kept {} free slots below {}", length, count);
    return length;
  }

  forgetFreeOrder();
  ordered_ = true;
  std::uint32_t length = 0;
  std::uint32_t head = noSlot;
  Slot* last = nullptr;
  for (std::uint32_t index = 0; index < count; ++index) {
    Slot& slot = slotAt(index);
    if (slot.occupied())
      continue;
    if (last)
      last->link.nextIs(index);
    else
      head = index;
    last = &slot;
    ++length;
    unsigned const rank = rankOf(index);
    runs_ |= std::uint64_t{1} << rank;
    runTail_[rank] = index;
    ++runLength_[rank];
  }
  if (last)
    last->link.nextIs(noSlot);
  header_->freeSlots.store(head);
  ORVO_TRACE(7, "SlotWriter::purgeFreeSlots() kept {} free slots below {}", length, count);
  return length;
}

void SlotWriterTable::freeCountMismatch(std::uint32_t freeSlots) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "SlotWriter::purgeFreeSlots() numSlots mismatch, length of freeList: {}, occupiedSlots: {} "
      "do not add up to numSlots: {}",
      freeSlots, occupied(), header_->numSlots);
}

std::uint32_t SlotWriterTable::move(std::uint32_t from) {
  // The free list lies in the file.
  if (std::uint32_t const to = nextFree(); to >= from)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "SlotWriter::move() should always move entries to lower section fromSlotId:{} toSlotId:{}",
        from, to);
  Slot const& source = (*this)[from];
  std::uint32_t const to = takeFree();
  Slot& target = slotAt(to);
  target.rhash.store(source.rhash.load());
  type_.copyValue(target, source);
  // The link comes first, so that an occupied slot never leads into the free list.
  target.link.nextIs(source.link.next);
  target.endWrite();
  ORVO_TRACE(7, "SlotWriter::move() fromSlotId:{} toSlotId:{}", from, to);
  return to;
}

void SlotWriterTable::vacate(std::uint32_t index) {
  Slot& slot = (*this)[index];
  slot.state.store(slot.state.load() & ~Slot::OCCUPIED);
  // Its successor may be vacated next. A reader standing here must then find this link changed,
  // or it would take the empty slot behind it for corruption.
  slot.link.nextIs(slot.link.next);
}

void SlotWriterTable::shrink(std::uint32_t count) {
  ORVO_TRACE(5, "SlotWriter::shrink() newNumSlots:{}", count);
  Mem::VerU32 const before = header_->numSlots;
  header_->numSlots.setRefAtomic(count, countVersionStep);
  adoptCount(count);
  resize(before.value, count);
  ++counters_.slotShrinks;
  ORVO_TRACE(2, "SlotWriter::shrink() {} from {} slots to {}", rootPath_, before,
             header_->numSlots);
}

void SlotWriterTable::restoreFreeSlots(std::uint32_t count) {
  for (std::uint32_t index = count; index < numSlots_; ++index)
    if (!slotAt(index).occupied())
      pushFree(index);
}

} // namespace Glarn
