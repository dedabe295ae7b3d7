// SPDX-License-Identifier: Apache-2.0
#include <Glarn/GlarnShadow.h>

#include <algorithm>
#include <utility>

namespace Glarn {

GlarnShadowCore::GlarnShadowCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
                                 ShadowOwner& owner, GlarnReaderCore& reader, bool asynchronous)
    : Debuggable(handler),
      rootPath_(handler, name, false),
      reader_(reader),
      counters_(reader.counters()),
      syncer_(handler, *this, counters_, asynchronous),
      conquer_(handler, rootPath_, *this, counters_),
      owner_(&owner),
      asynchronous_(asynchronous) {}

// Whoever gets a failure discards the shadow, so the entries announced until then are taken back.
bool GlarnShadowCore::initialize() {
  try {
    if (doInitialize())
      return true;
  } catch (Orvo::CorruptionDetectedException const& error) {
    ORVO_TRACE(0, "GlarnShadow::initialize() corruption detected: {}", error.msg());
    corruptionDetected(error.msg());
  } catch (...) {
    detach();
    throw;
  }
  detach();
  return false;
}

bool GlarnShadowCore::doInitialize() {
  if (attached_) {
    reconnect();
    return true;
  }
  // A callback that has detached cannot attach again under the call that is running it.
  if (owner_ == nullptr || store_->busy() || !attach())
    return false;
  startFirstCopy();
  initialized_ = attached_;
  return initialized_;
}

bool GlarnShadowCore::attach() {
  // The reader and the queue say which file failed and why, at the level that the failure has.
  if (!reader_.initialize())
    return false;
  attached_ = true;
  counters_.sequence = 0;
  syncer_.notifying(notifying_);
  conquer_.notifying(notifying_);
  if (!store_->initialize())
    return false;
  return conquer_.initialize(reader_.report());
}

// An empty queue does not prove an empty table, so the copy is made whatever the sequence is.
void GlarnShadowCore::startFirstCopy() {
  syncSequence_ = stableSequence();
  std::uint32_t const numSlots = reader_.capacity();
  if (conquer_.connected())
    conquer_.sendSequence(syncSequence_);
  ORVO_TRACE(1,
             "GlarnShadow::initialize() Synchronizing into local shadow, latestSeq:{} numSlots:{} "
             "connected:{:d} asynchronous:{:d}",
             syncSequence_, numSlots, conquer_.connected(), asynchronous_);
  if (syncSequence_ != 0 && numSlots == 0)
    throw Orvo::CorruptionDetectedException(
        "GlarnShadow::initialize() slot capacity must be greater than 0");
  syncer_.sync(numSlots, false);
}

// The writer's acknowledgement of this report starts a resynchronisation.
void GlarnShadowCore::reconnect() {
  if (conquer_.connected())
    return;
  bool const unanswered = conquer_.unanswered();
  conquer_.doConnect();
  // A writer that left the last connection unanswered may do so again.
  if (!conquer_.connected() || unanswered)
    catchUpAlone();
  if (!conquer_.connected())
    return;
  std::uint64_t const sequence = counters_.sequence;
  std::uint64_t const latest = conquer_.latestSequence();
  if (latest < sequence)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "GlarnShadow::doInitialize() bad reader sequence:{} writer sequence:{}", sequence, latest);
  conquer_.sendSequence(sequence);
  ORVO_TRACE(1, "GlarnShadow::doInitialize() now connected, seq:{} latestSeq:{}", sequence, latest);
}

/// A writer that is gone, or does not answer, may have made changes that it never woke this shadow
/// for. Its queue is of no use without its acknowledgement, so the slots are compared. Not at once,
/// though: the caller may be one of the callbacks.
void GlarnShadowCore::catchUpAlone() {
  if (conquer_.latestSequence() > std::max(counters_.sequence, syncSequence_))
    syncer_.syncLater(prepareResync(), true);
}

/// The writer's latest sequence, read while the reader mapped every slot that it can refer to.
std::uint64_t GlarnShadowCore::stableSequence() {
  for (;;) {
    std::uint64_t const latest = conquer_.latestSequence();
    if (!reader_.doResize())
      return latest;
  }
}

// A callback that throws in the first slice leaves the pass pending, to go on from that slot.
void GlarnShadowCore::resync() {
  std::uint32_t const numSlots = prepareResync();
  conquer_.resyncBegun();
  syncer_.sync(numSlots, true);
}

/// Returns how many slots the pass must cover.
std::uint32_t GlarnShadowCore::prepareResync() {
  syncSequence_ = stableSequence();
  // Local slots beyond a table that has shrunk must be visited too, to be found free.
  std::uint32_t const numSlots = std::max(reader_.capacity(), store_->numSlots());
  ++counters_.resyncs;
  ORVO_TRACE(1,
             "GlarnShadow::resync() Out-of-sync, re-synchronizing local shadow  latestSeq:{} "
             "numSlots:{} connected:{:d}",
             syncSequence_, numSlots, conquer_.connected());
  return numSlots;
}

// The owner is told last, since it may detach or throw.
void GlarnShadowCore::syncComplete() {
  counters_.syncSequence = syncSequence_;
  counters_.sequence = syncSequence_;
  ORVO_TRACE(1, "GlarnShadow::syncComplete() Synchronization complete, seq:{}", syncSequence_);
  maybeEnableConquer();
  if (!std::exchange(collectionReadySent_, true))
    owner_->collectionReadyIs(true);
}

void GlarnShadowCore::maybeEnableConquer() {
  ORVO_TRACE(5, "GlarnShadow::maybeEnableConquer() syncer done:{:d}, conquer ready:{:d}",
             !syncer_.pending(), conquer_.conquerReady());
  if (!syncer_.pending() && conquer_.conquerReady())
    conquer_.enable();
}

bool GlarnShadowCore::doSlot(std::uint32_t slotIndex, std::uint64_t sequence) {
  return store_->doSlot(slotIndex, sequence, false);
}

bool GlarnShadowCore::syncSlot(std::uint32_t slotIndex, bool compare) {
  return store_->doSlot(slotIndex, ShadowStoreControl::syncPass, compare);
}

void GlarnShadowCore::corruptionDetected(std::string const& message) {
  if (owner_ != nullptr)
    owner_->corruptionDetected(message);
}

void GlarnShadowCore::handleDisconnect() {
  if (owner_ != nullptr)
    owner_->handleDisconnect();
}

void GlarnShadowCore::detach() {
  if (!std::exchange(attached_, false)) {
    ORVO_TRACE(5, "GlarnShadow::detach() already detached");
    return;
  }
  syncer_.notifying(false);
  syncer_.cancel();
  conquer_.detach();
  reader_.detach();
  initialized_ = false;
  store_->flush();
  ORVO_TRACE(2, "GlarnShadow::detach() detached");
}

void GlarnShadowCore::disown() {
  owner_ = nullptr;
  store_->silence();
  detach();
}

void GlarnShadowCore::notifying(bool on) {
  ORVO_TRACE(5, "GlarnShadow()::notifying() notifying: {:d}", on);
  notifying_ = on;
  syncer_.notifying(on);
  conquer_.notifying(on);
}

void GlarnShadowCore::yieldTimeIs(double seconds) {
  ORVO_TRACE(5, "GlarnShadow()::yieldTimeIs() yieldTime: {}", seconds);
  yieldTime_ = seconds;
}

void GlarnShadowCore::sampleIs(std::uint32_t count) {
  ORVO_TRACE(5, "GlarnShadow()::sampleIs() sample: {}", count);
  sample_ = count;
}

bool GlarnShadowCore::quiesced() const {
  return attached_ && !syncer_.pending() && conquer_.quiesced();
}

std::uint32_t GlarnShadowCore::mountStatus() const {
  // Connected is not enough: a writer at its descriptor limit leaves a connection unanswered.
  std::uint32_t const status = conquer_.conquerReady() ? 2 : initialized_ ? 1 : 0;
  ORVO_TRACE(5, "GlarnShadow::mountStatus(): {}", status);
  return status;
}

} // namespace Glarn
