// SPDX-License-Identifier: Apache-2.0
#include <Zet/NboAttrLog/Demuxer.h>
#include <Zet/NboAttrLog/StreamAdapter.h>

namespace Zet {

using namespace NboAttrLog;

StreamAdapter::StreamAdapter(Zet_BitSet flags, Ptr<Out> out, PtrInterface* obj)
    : flags_(flags), out_(std::move(out)), obj_(obj) {
  if (!demuxer())
    throwNullValidPtr();
  demuxer()->adapters_.push_back(*this);
}

void StreamAdapter::leaveLog() {
  if (!out_)
    return;
  impliedSyncModeIs(SyncMode::live);
  demuxer()->byEntityId_.erase(std::exchange(entityId_, noEntityId));
  onLog_.unlink();
  inQueue_.unlink();
  flowOut_ = nullptr;
  out_ = nullptr;
}

bool StreamAdapter::isMounting() const { return out_ && demuxer()->role() == Role::mounting; }

void StreamAdapter::flagsIs(Zet_BitSet flags) {
  flags_ = flags;
  schedule();
}

void StreamAdapter::doFixChildFlags(StreamAdapter& child) const {
  child.flags_.set(Flag::connected);
  child.flags_.set(Flag::deferOnDemand, flags_.has(Flag::deferOnDemand));
  child.flags_.set(Flag::isMarkedForDeletion, false);
  child.schedule();
}

void StreamAdapter::doEntityIdIs(EntityId id) {
  entityId_ = id;
  demuxer()->byEntityId_.emplace(id, this);
}

void StreamAdapter::doAssignEntityId() {
  if (entityId_ == noEntityId)
    doEntityIdIs(demuxer()->newEntityId());
}

void StreamAdapter::syncModeIs(SyncMode mode) {
  impliedSyncModeIs(mode);
  // The sharing end sets the mode. The mounting end follows, and only ever asks.
  if (!isMounting()) {
    syncModeOwed_ = true;
    schedule();
  }
}

void StreamAdapter::requestResync() {
  if (syncMode_ == SyncMode::live)
    impliedSyncModeIs(SyncMode::requested);
  syncModeOwed_ = true;
  schedule();
}

void StreamAdapter::impliedSyncModeIs(SyncMode mode) {
  if (out_)
    demuxer()->lagging_ += (mode != SyncMode::live) - (syncMode_ != SyncMode::live);
  syncMode_ = mode;
}

void StreamAdapter::writeSyncMode() {
  MsgHeader header{entityId_, Message::syncMode};
  header.extraFlag = isMounting() ? questionFlag : 0;
  out_->write(header, syncMode_);
  syncModeOwed_ = false;
}

void StreamAdapter::sendTransactionMarker(AttributeId attribute, AttrTransactionType type) {
  if (out_)
    write({entityId_, Message::transaction}, attribute, type);
}

FlowOut& StreamAdapter::createFlowOut() {
  if (!flowOut_)
    flowOut_ = flowOutIs(FlowOut::owesNothing);
  return *flowOut_;
}

void StreamAdapter::defer(LoggedAttribute const& attribute, Bytes key) {
  createFlowOut().attrIdIs(attribute.id);
  flowOut_->dirtyIs(attribute, key);
  schedule();
}

void StreamAdapter::schedule() {
  if (!out_ || inQueue_.is_linked())
    return;
  // A pass is run to its end even with nothing left to write, because that is what ends a resync.
  bool const inPass =
      flowOut_ && (flowOut_->resumeAt() != 0 || (syncMode_ == SyncMode::resync && !isMounting()));
  if (syncModeOwed_ || inPass || (flowOut_ && flowOut_->hasDirtyAttributes())) {
    demuxer()->queue_.push_back(*this);
    demuxer()->wake();
  }
}

} // namespace Zet
