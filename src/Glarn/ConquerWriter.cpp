// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ConquerWriter.h>
#include <Glarn/Reject.h>
#include <Glarn/TableFullException.h>
#include <Glarn/Util.h>
#include <Mem/Pages.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace Glarn {

namespace {

using Corruption = Orvo::CorruptionDetectedException;

constexpr std::uint32_t tombstoneSlot = Conquer::Notification::tombstone;

/// No table lives long enough to get here. From a higher one the sequence could wrap round to 0.
constexpr std::uint64_t highestSequence = std::numeric_limits<std::int64_t>::max();

/// The entries that a file holds when `bytes` is rounded up to whole pages.
std::uint32_t capacityOfPages(std::uint32_t bytes) {
  return (Mem::roundUpToWholePage(bytes) - sizeof(Conquer::Header)) / sizeof(Conquer::Notification);
}

std::uint32_t initialCapacity() { return capacityOfPages(Mem::pageSize_); }

/// The capacity has been checked against a size of 32 bits.
std::uint32_t bytesFor(std::uint32_t capacity) {
  return static_cast<std::uint32_t>(Conquer::fileSizeFor(capacity));
}

} // namespace

ConquerWriter::ConquerWriter(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                             Writer::Counters& counters, bool localMem, bool pruneEnabled,
                             GlarnShrinker& shrinker)
    : Conquer(handler, rootPath, localMem),
      WriterKickSm(handler, rootPath, localMem),
      counters_(counters),
      conquerPos_(handler),
      pruneEnabled_(pruneEnabled),
      shrinker_(shrinker) {}

bool ConquerWriter::attachConquer(ConquerTableId id, SharedMem::UlmoId ulmo) {
  Mem::SharedMemWrapper& segment = segment_[id];
  std::uint32_t const existing = segment.memSize();
  if (existing == 0) {
    format(id, ulmo);
    return true;
  }

  map(id, sizeof(Header));
  std::string reason;
  if (header_[id]->ulmo != ulmo || !header_[id]->validate(debugHandler(), existing, ulmo, reason))
    return false;

  std::uint32_t const capacity = header_[id]->table.notifications.value;
  if (!segment.backs(bytesFor(capacity))) {
    ORVO_TRACE(1, "ConquerWriter::attachConquer() {} lacks the memory for its {} notifications",
               segment.getFilename(), capacity);
    return false;
  }
  void* const base = segment.resize(bytesFor(capacity));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "ConquerWriter::attachConquer() failed to resize {} to size {} : {}", segment.getFilename(),
        bytesFor(capacity), segment.errorText());
  header_[id] = static_cast<Header*>(base);
  adoptCapacity(id, capacity);
  ORVO_TRACE(2, "ConquerWriter::attachConquer() to existing {}", segment.getFilename());
  header_[id]->trace(debugHandler());
  return true;
}

void ConquerWriter::format(ConquerTableId id, SharedMem::UlmoId ulmo) {
  Mem::SharedMemWrapper& segment = segment_[id];
  bool const existed = segment.memSize() != 0;
  segment.detach();
  segment.removeFile();
  map(id, bytesFor(initialCapacity()));

  Header fresh;
  fresh.ulmo = ulmo;
  fresh.table.notifications = {1, initialCapacity()};
  *header_[id] = fresh;
  adoptCapacity(id, initialCapacity());
  sequence_ = 0;

  if (existed)
    ORVO_TRACE(1, "ConquerWriter::attachConquer() re-formatted {}", segment.getFilename());
  else if (!segment.localMem())
    ORVO_TRACE(2, "ConquerWriter::attachConquer() to new file {}", segment.getFilename());
  header_[id]->trace(debugHandler());
}

void ConquerWriter::map(ConquerTableId id, std::uint32_t size) {
  header_[id] = static_cast<Header*>(segment_[id].attach(size, Mem::Mode::readWrite));
  if (!header_[id])
    Orvo::raiseCannotMake(segment_[id].errorCode(),
                          "ConquerWriter::attachConquer() cannot attach to shmem {} of size:{}: {}",
                          segment_[id].getFilename(), size, segment_[id].errorText());
}

void ConquerWriter::adoptCapacity(ConquerTableId id, std::uint32_t capacity) {
  capacity_[id] = capacity;
  shrinkCapacity_[id] = capacity > initialCapacity() ? capacityOfPages(bytesFor(capacity) / 2) : 0;
}

void ConquerWriter::detach() {
  endWaitForReaders();
  detachFiles();
  conquerPos_.trim(0);
  sequence_ = 0;
}

void ConquerWriter::cleanup() const {
  ORVO_TRACE(3, "ConquerWriter::cleanup()");
  for (auto const& segment : segment_)
    segment.removeFile();
}

bool ConquerWriter::validateFile() const {
  for (ConquerTableId const id : {primary, secondary}) {
    if (!Util::validateFile(debugHandler(), segment_[id].getFilename(), segment_[id].size())) {
      ORVO_TRACE(0, "ConquerWriter::validateFile(): conquer.{} validation failed", id + 1);
      return false;
    }
  }
  return true;
}

void ConquerWriter::notify(std::uint32_t slot) {
  ORVO_TRACE(9, "ConquerWriter::notify() notifying slot {}", slot);
  if (!tombstone(slot))
    ++counters_.liveNotifications;

  NotificationTable& table = currentTable();
  std::uint32_t const pos = table.currentPos.load();
  if (pos >= capacity_[currentTableId_])
    Orvo::raise<Corruption>("ConquerWriter::notify() conquer index out-of-range, pos:{} max:{}",
                            pos, capacity_[currentTableId_]);

  table[pos].store(++sequence_, slot);
  if (!corral().open())
    conquerPos_.positionIs(slot, pos);
  table.currentPos.store(pos + 1);

  ++counters_.notificationsWritten;
  counters_.lastSequence = sequence_;
  doKickSleepers();
}

/// Whether the slot had a live entry outside the corral, which is now a tombstone.
bool ConquerWriter::tombstone(std::uint32_t slot) {
  std::uint32_t const pos = conquerPos_[slot];
  if (pos == ConquerPos::none) {
    ORVO_TRACE(9, "ConquerWriter::tombstone() slot:{} not in conquer", slot);
    return false;
  }
  if (pos >= capacity_[currentTableId_])
    Orvo::raise<Corruption>(
        "ConquerWriter::tombstone() conquer index out-of-range, tomb:{} max:{} slot:{}", pos,
        capacity_[currentTableId_], slot);

  Notification& tomb = currentTable()[pos];
  if (tomb.slotId.load() != slot)
    Orvo::raise<Corruption>("ConquerWriter::tombstone() conquer slot mismatch, slot:{} index:{}",
                            tomb.slotId.load(), slot);
  if (Corral const fence = corral(); fence.contains(tomb.seq())) {
    ORVO_TRACE(9, "ConquerWriter::tombstone() ignoring tomb.seq:{} corralStart:{} corralEnd: {}",
               tomb.seq(), fence.start, fence.end);
    return false;
  }

  ORVO_TRACE(9,
             "ConquerWriter::tombstone() tombstoning {} with sequence:{} for slot {} currentPos {}",
             pos, tomb.seq(), slot, currentPos());
  tomb.slotId.store(tombstoneSlot);
  conquerPos_.positionIs(slot, ConquerPos::none);
  ++counters_.tombstonesWritten;
  return true;
}

void ConquerWriter::resize(ConquerTableId id, std::uint32_t entries) {
  ORVO_ASSERT(id != currentTableId_, "ConquerWriter::resize() resizing active conquer");
  Mem::SharedMemWrapper& segment = segment_[id];
  if (fileSizeFor(entries) + Mem::pageSize_ > std::numeric_limits<std::uint32_t>::max())
    ORVO_THROW(TableFullException, "ConquerWriter::resize() {} notifications do not fit in {}",
               entries, segment.getFilename());

  std::uint32_t const from = capacity_[id];
  std::uint32_t const capacity = capacityOfPages(bytesFor(entries));
  ORVO_TRACE(2, "ConquerWriter::resize() {} from {} to {} notifications", segment.getFilename(),
             from, capacity);
  auto const publish = [&] {
    header_[id]->table.notifications.setRefAtomic(capacity, countVersionStep);
    adoptCapacity(id, capacity);
  };

  // The published capacity never promises more than the file holds.
  if (capacity < from)
    publish();
  void* const base = segment.resize(bytesFor(capacity));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>("ConquerWriter::resize() failed to resize {} from "
                                               "{} to {} slots, needed {} bytes. Reason: {}",
                                               segment.getFilename(), from, capacity,
                                               bytesFor(capacity), segment.errorText());
  if (base != header_[id]) {
    ORVO_TRACE(5, "ConquerWriter::resize() remap base address changed from {} to {}",
               fmt::ptr(header_[id]), base);
    ++counters_.conquerRemaps;
    header_[id] = static_cast<Header*>(base);
  }
  if (capacity >= from)
    publish();
  ++counters_.conquerResizes;
}

/// Empties the file that is not current, and gives it room for twice the entries that it will get.
Conquer::NotificationTable& ConquerWriter::prepareOtherTable(std::uint32_t kept) {
  ConquerTableId const other = otherThan(currentTableId_);
  header_[other]->table.currentPos.store(0);
  std::uint32_t const need = 2 * kept;
  if (std::max(need, initialCapacity()) > capacity_[other] || need < shrinkCapacity_[other])
    resize(other, need);
  return header_[other]->table;
}

void ConquerWriter::corralIs(Corral corral) {
  queue().corralStart.store(corral.start);
  queue().corralEnd.store(corral.end);
}

void ConquerWriter::markShrinkStart() {
  if (readers() == 0)
    return;
  corralIs({sequence_ + 1, 0});
  ORVO_TRACE(5, "ConquerWriter::markShrinkStart() corralStart:{}", corral().start);
}

void ConquerWriter::markShrinkEnd() {
  if (readers() == 0)
    return;
  std::uint64_t const start = corral().start;
  corralIs(sequence_ >= start ? Corral{start, sequence_} : Corral{});
  ORVO_TRACE(5, "ConquerWriter::markShrinkEnd() corralStart:{} corralEnd:{}", corral().start,
             corral().end);
}

void ConquerWriter::updateSequence(std::uint64_t const& previous, std::uint64_t const& sequence) {
  std::uint64_t const end = corral().end;
  ORVO_TRACE(9, "ConquerWriter::updateSequence() prevSeq:{} seq:{} corralEnd:{}", previous,
             sequence, end);
  if (end == 0 || previous >= end || sequence < end)
    return;

  std::uint64_t const minSeq = prune();
  if (minSeq < end) {
    ORVO_TRACE(9,
               "ConquerWriter::updateSequence() updated seq:{} from reader NOT prune entire "
               "corralEnd:{}",
               sequence, end);
    return;
  }
  ORVO_TRACE(5,
             "ConquerWriter::updateSequence() updated seq:{} from reader will prune entire "
             "corralEnd:{} via pruneSeq:{}",
             sequence, end, minSeq);
  compact(minSeq);
  // No notification follows this switch of files, and a reader is not quiescent until it has seen
  // it.
  doKickAll();
  shrinker_.shrink();
}

void ConquerWriter::updateNumReaders() {
  ORVO_TRACE(5, "ConquerWriter::updateNumReaders() waitingForReaders:{:d} readers:{} numReaders:{}",
             waitingForReaders(), readers(), numReaders());
  if (!waitingForReaders())
    queue().numReaders.store(readers());
  else if (numReaders() == readers())
    endWaitForReaders();
}

bool ConquerWriter::quiesced() const {
  std::uint64_t const lowest = lowestSequence({});
  ORVO_TRACE(5, "ConquerWriter::quiesced() sequence_:{} lowestSeq:{}", sequence_, lowest);
  return lowest == noSequence || lowest == sequence_;
}

bool ConquerWriter::clientQuiesced(std::string const& readerName) const {
  std::uint64_t const lowest = lowestSequence(readerName);
  ORVO_TRACE(5, "ConquerWriter::clientQuiesced() readerName:{} sequence_:{} lowestSeq:{}",
             readerName, sequence_, lowest);
  return lowest == sequence_;
}

bool ConquerWriter::validate(SharedMem::UlmoId ulmo, std::uint32_t mostSlots, std::string& reason) {
  for (ConquerTableId const id : {primary, secondary}) {
    if (!header_[id]->validate(debugHandler(), segment_[id].memSize(), ulmo, reason)) {
      ORVO_TRACE(0, "ConquerWriter::validate() {} header validation failed",
                 segment_[id].getFilename());
      return false;
    }
  }
  getTable();

  Reject const reject(debugHandler(), reason);
  std::uint32_t const count = currentPos();
  if (std::uint32_t const capacity =
          std::min(currentTable().notifications.value, capacity_[currentTableId_]);
      count > capacity)
    return reject(ORVO_HERE, "ConquerWriter::validate() table->currentPos:{} out of range: {}",
                  count, capacity);

  std::uint32_t live = 0;
  if (!validateEntries(mostSlots, live, reject))
    return false;
  if (counters_.liveNotifications != 0 && counters_.liveNotifications != live)
    return reject(ORVO_HERE,
                  "ConquerWriter::validate() unique notifications mismatch, old:{} new:{}",
                  counters_.liveNotifications, live);

  std::uint64_t const sequence = count == 0 ? sequence_ : entry(count - 1).seq();
  if (!validateBounds(sequence, reject))
    return false;
  counters_.liveNotifications = live;
  counters_.lastSequence = sequence_ = sequence;
  return true;
}

bool ConquerWriter::validateEntries(std::uint32_t mostSlots, std::uint32_t& live,
                                    Reject const& reject) {
  conquerPos_.clear();
  Corral const fence = corral();
  std::uint64_t previous = 0;
  for (std::uint32_t pos = 0, count = currentPos(); pos < count; ++pos) {
    std::uint64_t const seq = entry(pos).seq();
    std::uint32_t const slot = entry(pos).slotId.load();
    if (seq <= previous)
      return reject(ORVO_HERE, "ConquerWriter::validate() pos:{} prevSeq:{} bad order: {}", pos,
                    previous, seq);
    if (seq > std::max(highestSequence, sequence_))
      return reject(ORVO_HERE, "ConquerWriter::validate() pos:{} sequence:{}", pos, seq);
    previous = seq;
    if (slot == tombstoneSlot)
      continue;

    if (slot >= mostSlots)
      return reject(ORVO_HERE, "ConquerWriter::validate() pos:{} slotId:{} mostSlots:{}", pos, slot,
                    mostSlots);
    if (conquerPos_[slot] != ConquerPos::none)
      return reject(ORVO_HERE,
                    "ConquerWriter::validate() pos:{} sequence:{} duplicate notification at pos:{}",
                    pos, seq, conquerPos_[slot]);
    ++live;
    conquerPos_.cover(slot);
    if (!fence.contains(seq))
      conquerPos_.positionIs(slot, pos);
    ORVO_TRACE(9, "ConquerWriter::validate() slot:{} is at pos:{}", slot, pos);
  }
  return true;
}

/// `minSeq` and the corral lie in order below the last sequence. An open corral fails: its writer
/// died in the middle of a shrink.
bool ConquerWriter::validateBounds(std::uint64_t sequence, Reject const& reject) const {
  std::uint64_t const minSeq = queue().minSeq.load();
  if (minSeq > sequence)
    return reject(ORVO_HERE, "ConquerWriter::validate() minSeq:{} sequence:{}", minSeq, sequence);

  auto const [start, end] = corral();
  if (start == 0 && end == 0)
    return true;
  if (start == 0 || start > end)
    return reject(ORVO_HERE, "ConquerWriter::validate() bad corralStart:{} corralEnd:{}", start,
                  end);
  if (start < minSeq)
    return reject(ORVO_HERE, "ConquerTable::validate() corralStart:{} less than minSeq:{}", start,
                  minSeq);
  if (end > sequence)
    return reject(ORVO_HERE, "ConquerWriter::validate() corralEnd:{} sequence:{}", end, sequence);
  return true;
}

} // namespace Glarn
