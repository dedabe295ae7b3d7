// SPDX-License-Identifier: Apache-2.0
#include <Glarn/Syncer.h>

#include <algorithm>

namespace Glarn {
namespace {

/// Long enough that a lasting shortage of memory neither spins the loop nor floods the log.
constexpr double retrySeconds = 1;

} // namespace

Syncer::Syncer(Orvo::Platform::DebugHandler& handler, Owner& owner, ReaderCounters& counters,
               bool asynchronous)
    : Debuggable(handler),
      shadow_(owner),
      counters_(counters),
      callbackControl_(Orvo::Platform::getCallbackControl(this)),
      retryTimer_(Orvo::Platform::getTimerControl(this)),
      asynchronous_(asynchronous) {}

// While a pass is pending, even an asynchronous syncer takes the direct path: the pass starts over
// from numSlots and its first slice runs inside this call.
void Syncer::sync(std::uint32_t numSlots, bool resync) {
  if (asynchronous_ && !pending_) {
    syncLater(numSlots, resync);
    return;
  }
  begin(pending_ ? "Interrupting and restarting synchronization" : "Synchronizing,", numSlots,
        resync);
  doSync();
}

void Syncer::syncLater(std::uint32_t numSlots, bool resync) {
  begin("Scheduling synchronization,", numSlots, resync);
  callbackControl_->schedule();
}

void Syncer::begin(char const* manner, std::uint32_t numSlots, bool resync) {
  ORVO_TRACE(1, "Syncer::sync() {} resync:{:d} asynchronous:{:d} numSlots:{}", manner, resync,
             asynchronous_, numSlots);
  pending_ = true;
  // Slots are synced from the top down, and this is one above the next to do: with 8 slots the
  // first is 7, and 0 means that none is left.
  currentSlot_ = numSlots;
  resync_ = resync;
}

// Switching off keeps the pending pass and its position, so switching on again resumes at the same
// slot.
void Syncer::notifying(bool on) {
  ORVO_TRACE(5, "Syncer::notifying() notifying: {:d}", on);
  stop_ = !on;
  if (stop_)
    unschedule();
  else if (pending_)
    callbackControl_->schedule();
}

void Syncer::cancel() {
  pending_ = false;
  currentSlot_ = 0;
  unschedule();
}

void Syncer::unschedule() {
  callbackControl_->cancel();
  retryTimer_->cancel();
}

void Syncer::doSync() {
  // A direct call from sync() may find a callback or retry still due, which would otherwise run a
  // further slice.
  unschedule();
  if (stop_) {
    ORVO_TRACE(1, "Syncer::doSync() notifications temporarily disabled");
    return;
  }
  TimeSlice slice(shadow_.initialized() ? shadow_.yieldTime() : 0, shadow_.sample());
  yield_ = false;
  ORVO_TRACE(5,
             "Syncer::doSync() Syncing, resync:{:d} asynchronous:{:d} sample:{} yieldTime:{} "
             "currentSlot:{} start:{}",
             resync_, asynchronous_, shadow_.sample(), shadow_.yieldTime(), currentSlot_,
             slice.start());
  std::uint32_t synced = 0;
  try {
    synced = runSlice(slice);
  } catch (Orvo::CorruptionDetectedException const& error) {
    ORVO_TRACE(0, "Syncer::doSync() corruption detected: {}", error.msg());
    // The failing slot has armed the retry timer by now. Other exceptions leave it armed and pass
    // to the caller.
    unschedule();
    shadow_.corruptionDetected(error.msg());
    return;
  }
  ORVO_TRACE(5,
             "Syncer::doSync() Synced {} slots in {} seconds, currentSlot:{} yield:{:d} stop:{:d}",
             synced, slice.elapsed(), currentSlot_, yield_, stop_);
  // A pass cancelled during the slice also has currentSlot_ at 0, and must not be reported as
  // complete.
  if (pending_)
    finishSlice(synced);
}

std::uint32_t Syncer::runSlice(TimeSlice& slice) {
  std::uint32_t synced = 0;
  for (; currentSlot_ != 0 && !stop_; ++synced) {
    if (slice.spent()) {
      yield_ = true;
      ++counters_.syncYields;
      break;
    }
    syncNextSlot();
  }
  return synced;
}

void Syncer::syncNextSlot() {
  // The position moves before the call, so that a cancel or restart made during it is not
  // overwritten afterwards.
  std::uint32_t const slotIndex = --currentSlot_;
  try {
    if (!shadow_.syncSlot(slotIndex, resync_))
      ++counters_.doSlotFailures;
  } catch (...) {
    // A failure at slot 5 finds currentSlot_ at 5 and puts it back to 6, so the retry begins with
    // 5 again. A cancelled pass gets no retry.
    if (pending_) {
      // Unless the hook has asked for a new pass, which will come to this slot again.
      currentSlot_ = std::max(currentSlot_, slotIndex + 1);
      retryTimer_->arm(retrySeconds);
    }
    throw;
  }
}

void Syncer::finishSlice(std::uint32_t synced) {
  if (currentSlot_ == 0) {
    // The pass ends before the shadow is told, so a sync() made from syncComplete() starts a new
    // pass that nothing here clears.
    cancel();
    shadow_.syncComplete();
    return;
  }
  ORVO_ASSERT(yield_ || stop_, "Syncer unexpectedly stopped syncing");
  // After a stop nothing is scheduled, since notifying(true) does that.
  if (yield_)
    callbackControl_->schedule();
  else if (!shadow_.initialized())
    ORVO_TRACE(1,
               "Syncer::doSync() Interrupted shadow synchronization, synced {} slots ({} slots "
               "remaining)",
               synced, currentSlot_);
}

} // namespace Glarn
