// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ConquerReader.h>
#include <Glarn/ReaderRemap.h>
#include <Glarn/TimeSlice.h>
#include <Glarn/Util.h>

#include <limits>

namespace Glarn {

using Orvo::CorruptionDetectedException;

// Follows the writer's queue through its two files and hands each live notification to the owner,
// in order of sequence. Attaching maps the headers alone; the walk then picks the current file,
// maps its entries and searches for the first one after `lastSeq_`. The writer may switch or
// resize files at any moment, so what was read counts only if no switch is seen afterwards, and
// apparent corruption is retried if a switch or a resize explains it. `initialize()` must succeed
// before anything is read, since it sets the report that each read runs under.
ConquerReader::ConquerReader(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                             Owner& owner, ReaderCounters& counters)
    : Conquer(handler, rootPath, false),
      ReaderKickSm(handler, rootPath),
      owner_(owner),
      counters_(counters) {}

bool ConquerReader::initialize(Grace::Report& report) {
  forgetPosition();
  if (!attachFiles()) {
    detachFiles();
    return false;
  }
  report_ = &report;
  // No entry has a sequence below zero, so a search from here starts at the first entry. The first
  // connection owes a resync unless `doConnect()` has already connected.
  lastSeq_ = 0;
  doConnect();
  resyncOwed_ = !connected();
  return true;
}

bool ConquerReader::attachFiles() {
  // Files that were opened across a change of generation may be of either.
  SharedMem::UlmoId const ulmoId = SharedMem::UlmoFile::read(debugHandler(), rootPath_);
  if (!attachConquer(primary) || !attachConquer(secondary))
    return false;
  // An id of 0, or one that differs from the id read before the mapping, means that the two files
  // cannot be relied on to belong together.
  if (SharedMem::UlmoId const after = SharedMem::UlmoFile::read(debugHandler(), rootPath_);
      ulmoId == 0 || ulmoId != after) {
    Mem::Absence const why = SharedMem::UlmoFile::unreadable(rootPath_, ulmoId, after);
    ORVO_TRACE(why.level(), "ConquerReader::initialize() failed to read ulmo file: {}", why.text);
    return false;
  }
  for (ConquerTableId const id : {primary, secondary}) {
    // The checks work on one copy of the header, so the writer cannot change a field between them.
    // Another version is told apart before `validate()`, so that it is reported as a different
    // format and leaves no corruption file.
    auto const [header, fileSize] = measure(*header_[id], segment_[id]);
    if (fileSize >= sizeof(header) && header.magic == Conquer::Header::expectedMagic &&
        header.version != Conquer::Header::expectedVersion) {
      Util::reportOtherFormat(debugHandler(), ORVO_HERE, "ConquerReader::initialize()", rootPath_,
                              ulmoId,
                              fmt::format("notification queues of version {}", header.version),
                              fmt::format("version {}", Conquer::Header::expectedVersion));
      return false;
    }
    if (std::string reason; !header.validate(debugHandler(), fileSize, ulmoId, reason)) {
      ORVO_TRACE(0, "ConquerReader::initialize() {} failed validation: {}",
                 segment_[id].getFilename(), reason);
      Util::writeCorruptionFile(debugHandler(), rootPath_, reason);
      return false;
    }
  }
  return true;
}

bool ConquerReader::attachConquer(ConquerTableId id) {
  Mem::SharedMemWrapper& segment = segment_[id];
  if (segment.memSize() == 0) {
    Mem::Absence const absence = segment.absence();
    ORVO_TRACE(absence.level(), "ConquerReader::attachConquer() {}", absence.text);
    return false;
  }
  header_[id] = static_cast<Header*>(segment.attach(sizeof(Header), Mem::Mode::readOnly));
  if (!header_[id]) {
    ORVO_TRACE(segment.foundUnmade() ? 1 : 0,
               "ConquerReader::attachConquer() cannot map {} bytes of {}: {}", sizeof(Header),
               segment.getFilename(), segment.errorText());
    return false;
  }
  // Only the header is mapped so far. `doResize()` compares this mark with the count in the
  // header, and maps the entries once the file is in use.
  capacity_[id] = unmappedCount;
  header_[id]->snapshot().trace(debugHandler());
  return true;
}

void ConquerReader::detach() {
  // Forgetting the position changes `positionEpoch_`, by which a `deliver()` that is still waiting
  // for its callback learns that the mappings are gone.
  doCloseWriterConnection(true);
  notifying(false);
  forgetPosition();
  detachFiles();
}

/// Reads nest, since a walk delivers slots whose checks read the queue too.
template <class Work>
auto ConquerReader::reading(Work const& work) const {
  Grace::Report::Scope const reported(*report_);
  return work();
}

/// Follows the current file to its present capacity; true if that had changed.
bool ConquerReader::doResize() {
  // This is a reference, so the remapping updates `capacity_` for the current file only. The other
  // file keeps its old mapping until it becomes current and is followed in turn.
  Mem::VerU32& mapped = capacity_[currentTableId_];
  if (currentTable().notifications.loadAtomic() == mapped)
    return false;

  static constexpr RemapTexts texts{
      .reader = "ConquerReader::doResize()",
      .tooShort = "ConquerReader::doResize() requesting to map {0} {3} conquer notifications. "
                  "Requested file resize to {4} but real file size is {5}",
      .progressLevel = 5,
      .progress = "ConquerReader::doResize() {0} from {2} notifications to {3}",
      .failed = "ConquerReader::doResize() failed to resize {0} to size {4} : {6}",
  };
  remapFile(
      debugHandler(), ORVO_HERE, rootPath_,
      ReaderMapping<Header>{segment_[currentTableId_], header_[currentTableId_], mapped,
                            counters_.conquerResizes, counters_.conquerRemaps},
      texts, [](Header const& copy) { return copy.table.notifications; }, fileSizeFor);
  // The new epoch also tells a delivery in progress that its place in the queue has to be searched
  // for again.
  forgetPosition();
  ORVO_TRACE(5, "ConquerReader::doResize() successful");
  return true;
}

Conquer::Notification const& ConquerReader::entry(std::uint32_t index) const {
  // The bound is what this process has mapped, not what the writer has written. An index past it
  // throws, and `attempt()` retries if the file turns out to have grown.
  if (index >= capacity())
    Orvo::raise<CorruptionDetectedException>(
        "ConquerReader::ConquerSlots::operator[] out-of-range index:{} max:{}", index, capacity());
  return currentTable()[index];
}

/// Runs a step that reads the queue. False if it found what looks like corruption, but the writer
/// has switched files or resized one meanwhile, which explains it.
template <class Step>
bool ConquerReader::attempt(Step const& step) {
  // The generation is taken before the step, so a switch at any time during the step shows as a
  // difference.
  std::uint32_t const before = header_[primary]->generation();
  try {
    step();
    return true;
  } catch (CorruptionDetectedException const&) {
    // `doResize()` runs only if the generation is unchanged. If it finds the capacity unchanged
    // too, nothing excuses the error and it goes on to the caller. A callback may also have
    // detached the reader, and then there is no header left to compare.
    if (!attached() || (header_[primary]->generation() == before && !doResize()))
      throw;
    return false;
  }
}

void ConquerReader::forgetPosition() {
  positioned_ = false;
  ++positionEpoch_;
}

/// Makes `currentPos_` the first entry after `lastSeq_`; false if that took a search, and the
/// search found the current file empty.
bool ConquerReader::findPosition() {
  // A switch during the search makes its result worthless, so the loop starts over with the new
  // file. The file must be chosen first and mapped second, before any entry is read.
  while (!positioned_ || swapped()) {
    ++counters_.conquerSwaps;
    forgetPosition();
    getTable();
    doResize();
    currentPos_ = 0;
    std::uint32_t const count = written();
    if (count != 0)
      searchPosition(count);
    // An empty file counts as positioned at 0. The next call then returns true without a search,
    // and the walk picks up the first entry when it is written.
    positioned_ = true;
    if (swapped())
      ORVO_TRACE(7, "ConquerReader::findPosition() conquerSwapped again");
    else if (count == 0)
      return false;
  }
  return true;
}

/// A queue that ends before `lastSeq_` is not the one that was being followed. The position then
/// stays at the start, where the walk will find a sequence that it cannot accept.
void ConquerReader::searchPosition(std::uint32_t count) {
  std::uint32_t low = 0;
  std::uint32_t high = count - 1;
  // With sequences 3, 5, 8, 9 and `lastSeq_` 6, the middle is position 1; 5 is too low, so `low`
  // and `currentPos_` become 2. There 8 is already above 6, the loop ends, and 8 is next. With
  // `lastSeq_` 2 the loop never runs and the position stays 0.
  while (low <= high && entry(high).seq() >= lastSeq_ && entry(low).seq() <= lastSeq_) {
    ++counters_.conquerSearchSteps;
    std::uint32_t const middle = low + (high - low) / 2;
    std::uint64_t const sequence = entry(middle).seq();
    if (sequence == lastSeq_) {
      currentPos_ = middle + 1;
      // A match on the last entry puts the position just past it, which may be past the mapping,
      // so the trace checks before it reads.
      ORVO_TRACE(7, "ConquerReader::findPosition() mid pos:{} sequence:{}", currentPos_,
                 currentPos_ < capacity() ? entry(currentPos_).seq()
                                          : std::numeric_limits<std::uint64_t>::max());
      return;
    }
    if (sequence < lastSeq_) {
      low = middle + 1;
      currentPos_ = low;
    } else {
      high = middle - 1;
      currentPos_ = middle;
    }
  }
  ORVO_TRACE(9, "ConquerReader::findPosition() low pos:{} sequence:{}", currentPos_,
             entry(currentPos_).seq());
}

std::uint64_t ConquerReader::latestSequence() {
  if (!attached())
    return 0;
  std::uint64_t latest = 0;
  // The result counts only if the step succeeded and no switch followed it; otherwise the whole
  // step is repeated.
  auto const readLast = [&] {
    findPosition();
    std::uint32_t const count = written();
    latest = count == 0 ? 0 : entry(count - 1).seq();
  };
  return reading([&] {
    while (!attempt(readLast) || swapped()) {
    }
    return latest;
  });
}

bool ConquerReader::quiesced() const {
  return reading([&] { return readQuiesced(); });
}

bool ConquerReader::readQuiesced() const {
  // Being const, this does not search for a new position: a reader that has yet to follow a switch
  // is simply not quiesced.
  if (!positioned_ || swapped()) {
    ORVO_TRACE(5, "ConquerReader::quiesced() conquer swapped");
    return false;
  }
  std::uint32_t const count = written();
  if (count > capacity()) {
    ORVO_TRACE(5, "ConquerReader::quiesced() latest notification out-of-range");
    return false;
  }
  // The entries of an empty file are whatever it held when it was last current.
  std::uint64_t const writerSeq = count == 0 ? 0 : entry(count - 1).seq();
  ORVO_TRACE(5, "ConquerReader::quiesced() writerSeq:{} shadowSeq:{}", writerSeq,
             counters_.sequence);
  // `counters_.sequence` moves here only when a slot is applied, whereas `lastSeq_` also passes
  // over tombstones. A connected reader that still owes a resync is not quiesced even if the
  // sequences agree.
  return writerSeq == counters_.sequence && !swapped() && !(connected() && resyncOwed_);
}

bool ConquerReader::validateNotif() const {
  return reading([&] {
    // During a delivery `currentPos_` still names the entry being delivered, since `consume()`
    // comes after the callback. The switch is tested last, so that it covers the read of the slot.
    return positioned_ && entry(currentPos_).slotId.load() != Notification::tombstone && !swapped();
  });
}

void ConquerReader::enable() {
  conquerEnabledIs(true);
  handleEnabled();
}

void ConquerReader::handleEnabled() {
  if (!conquerEnabled())
    return;
  // The walk resumes after the last sequence applied to the owner's data, which a resync may have
  // moved, so the old position no longer holds.
  lastSeq_ = counters_.sequence;
  forgetPosition();
  ReaderKickSm::doConquer();
}

void ConquerReader::handleConnected() {
  if (connected()) {
    ++counters_.connections;
    ORVO_TRACE(5, "ConquerReader::handleConnected() connections: {}", counters_.connections);
    return;
  }
  // Notifications may be pruned unseen while disconnected, so the next acknowledgement leads to a
  // resync whatever `minSeq` says.
  resyncOwed_ = true;
  owner_.handleDisconnect();
}

template <class Work>
auto ConquerReader::reportingCorruption(Work const& work) {
  try {
    return work();
  } catch (CorruptionDetectedException const& error) {
    owner_.corruptionDetected(error.msg());
    throw;
  }
}

void ConquerReader::handleAck() {
  std::uint64_t const minSeq = header_[primary]->minSeq.load();
  ORVO_TRACE(1, "ConquerReader::handleAck() minSeq:{} previousSeqSent:{}", minSeq,
             previousSeqSent());
  // The walk stays off until the owner turns it on again, after its resync or its own decision.
  conquerEnabledIs(false);
  reportingCorruption([&] {
    // If 40 was sent and `minSeq` is 55, entries 41 to 55 may be pruned and only a resync can make
    // up for them. If `minSeq` is 40 or less, all that follows 40 is still in the queue.
    if (minSeq > previousSeqSent() || resyncOwed_)
      owner_.resync();
    else
      owner_.maybeEnableConquer();
  });
  // An exception from the owner skips this line, and the resync stays owed.
  resyncOwed_ = false;
}

void ConquerReader::resyncBegun() {
  resyncOwed_ = false;
  ackTaken();
}

std::uint64_t ConquerReader::doProcessNotifications() {
  return reportingCorruption([&] { return reading([&] { return conquer(); }); });
}

std::uint64_t ConquerReader::conquer() {
  TimeSlice slice(owner_.yieldTime(), owner_.sample());
  yieldIs(false);
  ORVO_TRACE(5,
             "ConquerReader::conquer() Walking conquer queue, sample:{} yieldTime:{} "
             "currentPos:{} start:{}",
             owner_.sample(), owner_.yieldTime(), currentPos_, slice.start());
  std::uint32_t consumed = 0;
  bool more = true;
  while (more && conquerEnabled() && !stop()) {
    // Time is checked between steps, each of which delivers at most one notification, so a slow
    // callback can overrun the slice by its own length. The yield flag tells that work is left.
    if (slice.spent()) {
      yieldIs(true);
      ++counters_.conquerYields;
      break;
    }
    // If the step throws and is excused, `more` keeps its value of true and the walk tries again.
    attempt([&] { more = doConquer(consumed); });
  }
  ORVO_TRACE(5,
             "ConquerReader::conquer() Consumed {} notifications in {} seconds until sequence:{} "
             "currentPos:{} yield:{:d} stop:{:d}",
             consumed, slice.elapsed(), lastSeq_, currentPos_, yield(), stop());
  return lastSeq_;
}

/// Passes over tombstones and delivers at most one notification; false once there is no more to do.
bool ConquerReader::doConquer(std::uint32_t& consumed) {
  if (!findPosition()) {
    ++counters_.conquerEmpty;
    return false;
  }
  std::uint32_t count = written();
  for (; currentPos_ < count; count = written()) {
    Notification const& notification = entry(currentPos_);
    std::uint64_t const sequence = notification.seq();
    std::uint32_t const slot = notification.slotId.load();
    // Sequence and slot are copied before this test. If the file has been switched they may be
    // leftovers or newly written for another generation, and must not be judged or delivered.
    if (swapped())
      break;
    if (sequence <= lastSeq_)
      Orvo::raise<CorruptionDetectedException>(
          "ConquerReader::doConquer() unexpected sequence in active queue, lastSeq:{} notifSeq:{} "
          "notifSlot:{} currentPos:{} tablePos:{}",
          lastSeq_, sequence, slot, currentPos_, count);
    // A tombstone and a failed delivery both fall through to be skipped; its sequence is consumed
    // all the same, so that the next entry is compared with it.
    if (slot == Notification::tombstone)
      ORVO_TRACE(9, "ConquerReader::doConquer() notifying slot:{} is tombstoned", slot);
    else if (deliver(slot, sequence, consumed))
      return true;
    ++counters_.notificationsSkipped;
    consume(sequence);
  }

  // Returning true makes the next step search the new file for `lastSeq_`, so nothing is lost or
  // delivered twice.
  if (swapped()) {
    ++counters_.conquerSwaps;
    return true;
  }
  if (currentPos_ > count)
    Orvo::raise<CorruptionDetectedException>(
        "ConquerReader::doConquer() unexpected position in active queue, currentPos:{} tablePos:{}",
        currentPos_, count);
  ++counters_.conquerCaughtUp;
  return false;
}

/// False if the notification became a tombstone meanwhile, and is to be passed over.
bool ConquerReader::deliver(std::uint32_t slot, std::uint64_t sequence, std::uint32_t& consumed) {
  ORVO_TRACE(9, "ConquerReader::doConquer() notifying slot:{} currentPos:{} table currentPos:{}",
             slot, currentPos_, written());
  // The callback may call back into this reader, so the epoch is compared before any member that
  // depends on the files is used.
  std::uint32_t const epoch = positionEpoch_;
  bool const applied = owner_.doSlot(slot, sequence);
  // A callback has detached the reader or moved it: neither the files nor the position are ours.
  if (positionEpoch_ != epoch)
    return true;

  if (applied) {
    counters_.sequence = sequence;
    ++counters_.notifications;
    ++consumed;
    consume(sequence);
    return true;
  }
  ++counters_.doSlotFailures;
  // The notification is not consumed here: if it is still live, the search in the other file comes
  // to it again.
  if (swapped()) {
    ORVO_TRACE(9, "ConquerReader::doConquer() conquer queue was swapped during doSlot()");
    ++counters_.conquerSwaps;
    return true;
  }
  ORVO_TRACE(9, "ConquerReader::doConquer() notifying slot:{} was tombstoned during doSlot()",
             slot);
  return false;
}

void ConquerReader::consume(std::uint64_t sequence) {
  // Both move together, so `lastSeq_` is the sequence just before `currentPos_`, which is what a
  // search after a switch relies on.
  lastSeq_ = sequence;
  ++currentPos_;
}

} // namespace Glarn
