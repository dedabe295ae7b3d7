// SPDX-License-Identifier: Apache-2.0
// From the marks in the flow-out to records, as far as the log has room.

#include <Zet/NboAttrLog/EntityAdapter.h>

#include <algorithm>

namespace Zet {

using namespace NboAttrLog;

void Entity::ZetNboAttrLogSa::resend() {
  if (entityId() == noEntityId)
    return;
  announceSyncMode();
  if (!canResend())
    return;
  AttributeId const from = flowOut_->resumeAt();
  endPass(from, handleAttrFlowOut(from));
  schedule();
}

/// Whatever ends one of these conditions asks for a turn again.
bool Entity::ZetNboAttrLogSa::canResend() const {
  return flowOut_ && isConnected() && reactor_->hasNotificationActive() &&
         !flags_.has(Flag::silent | Flag::isMarkedForDeletion | Flag::readOnlyProxy);
}

void Entity::ZetNboAttrLogSa::endPass(AttributeId from, AttributeId next) {
  // With on-demand deferral the writers leave the bits of what they write.
  for (LoggedAttribute const* const attribute : schema_.attributes)
    if (!attribute->isCollection() && attribute->id >= from && (next == 0 || attribute->id < next))
      flowOut_->bitIs(attribute->id, false);
  flowOut_->resumeAtIs(next);
  if (next != 0)
    return;

  if (syncMode() == SyncMode::resync && !isMounting()) {
    StreamAdapter::syncModeIs(SyncMode::live);
    announceSyncMode();
    if (std::exchange(resyncAgain_, false))
      return resyncOwnState();
  }
  if (flags_.has(Flag::deferOnDemand) && !flowOut_->hasDirtyAttributes())
    flowOut_ = nullptr;
}

AttributeId Entity::ZetNboAttrLogSa::handleAttrFlowOut(AttributeId from) {
  if (!flowOut_)
    return 0;
  FlagScope const scheduled(flags_, Flag::handlingScheduledFlowOut);
  flowOut_->zetDataBitsIs(flowOut_->zetDataBits() & ~FlowOut::retryBit);
  while (!flowOut_->pendingAbort().empty()) {
    AttributeId const aborted = *flowOut_->pendingAbort().begin();
    sendTransactionMarker(aborted, AttrTransactionType::abort);
    flowOut_->pendingAbortDel(aborted);
  }

  auto const attributes = schema_.attributes;
  AttributeId const first = attributes.front()->id;
  if (from < first && !continueFlowOut())
    return first;
  auto at = std::ranges::find(attributes, std::max(from, first), &LoggedAttribute::id);
  while (at != attributes.end()) {
    LoggedAttribute const& attribute = **at;
    flowOut_->attrIdIs(attribute.id);
    if (!resendAttribute(attribute) || flowOut_->retry())
      return attribute.id;
    if (++at != attributes.end() && !continueFlowOut()) {
      bool const isString = attribute.kind == LoggedAttribute::Kind::string;
      return isString && !flowOut_->hasDirtyAttributes() ? 0 : (*at)->id;
    }
  }
  return 0;
}

/// Returns whether the attribute is done.
bool Entity::ZetNboAttrLogSa::resendAttribute(LoggedAttribute const& attribute) {
  if (attribute.isCollection())
    return serializeCollection(attribute);
  if (!flowOut_->bit(attribute.id) && !flowOut_->hasValueIter(attribute.id))
    return true;
  bool const done = record(attribute, {});
  if (attribute.kind == LoggedAttribute::Kind::string)
    flowOut_->bitIs(attribute.id, !done);
  return done;
}

/// Returns whether nothing of the collection is left for this call to send.
bool Entity::ZetNboAttrLogSa::serializeCollection(LoggedAttribute const& attribute) {
  if (flags_.has(Flag::silent))
    return false;
  if (flags_.take(Flag::isActive) || !mayWrite(attribute))
    return true;
  if (!flowOut_) {
    attribute.forEachKey(entity(), [&](Bytes key) {
      record(attribute, key);
      return true;
    });
    return true;
  }

  bool const hasSynced = flowOut_->bit(attribute.id);
  // Read first, because a key that is deferred makes its collection the current attribute.
  bool const isCurrent = flowOut_->attrId() == attribute.id;
  if (!hasSynced && !(flowOut_->zetDataBits() & FlowOut::skipWholePassBit) &&
      !sendAllMembers(attribute)) {
    return false;
  }
  if (!isCurrent)
    return true;
  if (!hasSynced) {
    sendTransactionMarker(attribute.id, AttrTransactionType::end);
    flowOut_->bitIs(attribute.id, true);
  }
  return sendDirtyKeys(attribute);
}

/// Lists the members from the bookmark on, and returns whether it came to the end. It stops at a
/// member that is deferred, which the peer would otherwise delete at the end of the listing.
bool Entity::ZetNboAttrLogSa::sendAllMembers(LoggedAttribute const& attribute) {
  std::optional<std::string> const from = flowOut_->bookmark();
  flowOut_->bookmarkIs(std::nullopt);
  if (!from)
    sendTransactionMarker(attribute.id, AttrTransactionType::begin);

  bool hasRoom = true;
  auto const send = [&](Bytes key) {
    if (!hasRoom || !record(attribute, key)) {
      flowOut_->bookmarkIs(std::string(key));
      return false;
    }
    flowOut_->dirtyDel(attribute, key);
    hasRoom = continueFlowOut();
    return true;
  };
  attribute.forEachKey(entity(), send, from);
  return !flowOut_->bookmark();
}

bool Entity::ZetNboAttrLogSa::sendDirtyKeys(LoggedAttribute const& attribute) {
  while (std::optional<std::string> const key = flowOut_->firstDirtyKey(attribute)) {
    if (!continueFlowOut() || !record(attribute, *key))
      return false;
    flowOut_->dirtyDel(attribute, *key);
  }
  return true;
}

void Entity::ZetNboAttrLogSa::freeResyncState(Ptr<FlowOut> const& flowOut) const {
  LoggedAttribute const* const current = schema_.find(flowOut->attrId());
  if (current && current->isCollection())
    flowOut->bookmarkIs(std::nullopt);
  else if (flowOut->hasValueIter(flowOut->attrId()))
    flowOut->valueIterIs(std::nullopt);
}

/// Makes a string start from its beginning when it is next written.
void Entity::ZetNboAttrLogSa::freePosition(LoggedAttribute const& attribute) {
  if (flowOut_) {
    flowOut_->attrIdIs(attribute.id);
    freeResyncState(flowOut_);
  }
}

} // namespace Zet
