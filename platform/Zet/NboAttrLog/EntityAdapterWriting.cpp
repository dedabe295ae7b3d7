// SPDX-License-Identifier: Apache-2.0
// From a change of the entity to a record, or to a mark in the flow-out.

#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/Demuxer.h>
#include <Zet/NboAttrLog/EntityAdapter.h>
#include <Zet/ZetType.h>

namespace Zet {

using namespace NboAttrLog;

namespace {

/// A string starts without a flow-out only where its first piece leaves the reserve untouched.
constexpr std::size_t roomToStartString = Out::reserve + maxRecordSize;

} // namespace

void checkReplicable(Entity const& owner, char const* name, String const& text) {
  if (text.size() > maxStringLength && owner.zetHasAttrLogInterface()) {
    Orvo::raise<RangeException>("{} of {} has {} bytes, over the limit of {}", name,
                                owner.fullName().view(), text.size(), maxStringLength);
  }
}

void checkReplicableName(Entity const& owner, char const* name, String const& text) {
  if (text.size() > maxNameLength && owner.zetHasAttrLogInterface()) {
    Orvo::raise<RangeException>("a name or key in {} of {} has {} bytes, over the limit of {}",
                                name, owner.fullName().view(), text.size(), maxNameLength);
  }
}

void Entity::ZetNboAttrLogSa::doNotification(AttributeId id, void const* key) {
  LoggedAttribute const* const attribute = schema_.find(id);
  if (!attribute || !nboAttrLogOut() || (id < 0 && !attribute->isCollection()))
    return;
  // The peer's own change, heard as it is applied, owes the peer nothing. Only a child or a member
  // needs the record operation then, to be bound.
  if (!attribute->holdsEntities() && !flags_.has(Flag::silent) && flags_.take(Flag::isActive))
    return;
  KeyEncoder encoder;
  Bytes const slotKey = attribute->encodeKey(key, encoder);
  // The sharing end merges a new child with one that it has, so it must hear of the deletion that
  // came before, even where one mark stands for both.
  if (attribute->holdsEntities() && isMounting() && flowOut_ &&
      flowOut_->dirty(*attribute, slotKey)) {
    flowOut_->replacedIs({attribute->id, slotKey});
  }
  record(*attribute, slotKey);
}

bool Entity::ZetNboAttrLogSa::record(LoggedAttribute const& attribute, Bytes key) {
  if (attribute.kind == LoggedAttribute::Kind::string)
    return serializeString(attribute);
  if (flags_.has(Flag::silent))
    return false;
  if (flags_.take(Flag::isActive)) {
    if (Entity* const child = nboAttrLogOut() ? attribute.child(entity(), key) : nullptr)
      bindChild(*child);
    return true;
  }
  return !mayWrite(attribute) || (admit(attribute, key) && writeSlot(attribute, key));
}

bool Entity::ZetNboAttrLogSa::mayWrite(LoggedAttribute const& attribute) const {
  if (!isConnected())
    return false;
  if (flags_.has(Flag::readOnlyProxy)) {
    Orvo::raise<ReadOnlyException>("attribute {} of {} is read-only", attribute.name,
                                   entity().fullName().view());
  }
  return true;
}

/// Returns whether the record is to be written now, and otherwise defers it.
bool Entity::ZetNboAttrLogSa::admit(LoggedAttribute const& attribute, Bytes key) {
  if (!prepareImmediateTransmission()) {
    defer(attribute, key);
    return false;
  }
  if (!flags_.has(Flag::deferOnDemand))
    createFlowOut();
  // A mark that outlived the record would stand for a change of this end's that the peer has not
  // heard of, and the mounting end would ignore what the peer sends of the slot from then on.
  if (flowOut_)
    flowOut_->dirtyDel(attribute, key);
  return true;
}

bool Entity::ZetNboAttrLogSa::writeSlot(LoggedAttribute const& attribute, Bytes key) {
  if (Entity* const child = attribute.child(entity(), key))
    return writeLink(attribute, key, *child);

  KeyEncoder encoder;
  if (std::optional<Bytes> const content = attribute.content(entity(), key, encoder)) {
    write({entityId(), attribute.id, attribute.fixedLength == 0, attribute.fixedLength}, key,
          *content);
    noteWritten(attribute, key);
  } else {
    writeDeletion(attribute, key);
  }
  return true;
}

void Entity::ZetNboAttrLogSa::writeDeletion(LoggedAttribute const& attribute, Bytes key) {
  write({entityId(), -attribute.id, attribute.isCollection()}, key);
  noteWritten(attribute, key);
}

/// From here on the slot is this end's until the peer acknowledges the record.
void Entity::ZetNboAttrLogSa::noteWritten(LoggedAttribute const& attribute, Bytes key) {
  if (!isMounting())
    return;
  Slot const slot{attribute.id, key};
  demuxer()->inFlight().add(entityId(), slot, nboAttrLogOut()->records());
  if (flowOut_)
    flowOut_->replacedDel(slot);
  if (flowIn_)
    flowIn_->unconfirmedDel(slot);
}

bool Entity::ZetNboAttrLogSa::writeLink(LoggedAttribute const& attribute, Bytes key,
                                        Entity& child) {
  bool const isNew = !isKnownToPeer(&child);
  // A second link would lift the mark, which only the peer may do.
  if (!isNew && adapterOf(&child)->flags_.has(Flag::isMarkedForDeletion))
    return true;
  if (flowOut_ && flowOut_->replacedDel({attribute.id, key}) && isNew)
    writeDeletion(attribute, key);

  Ptr<ZetNboAttrLogSa> adapter;
  for (int attempt = 1; !adapter; ++attempt) {
    try {
      adapter = childAdapterIs(attribute, inheritedFlags(), child);
    } catch (AttrLogRecordException const&) {
      if (attempt == maxLinkAttempts)
        throw;
    } catch (EntityIdUnavailableException const&) {
      defer(attribute, key);
      flowOut_->zetDataBitsIs(flowOut_->zetDataBits() | FlowOut::retryBit);
      return false;
    }
  }
  if (isNew)
    noteWritten(attribute, key);
  doFixChildFlags(*adapter);
  adapter->doThis();
  return true;
}

Ptr<Entity::ZetNboAttrLogSa>
Entity::ZetNboAttrLogSa::childAdapterIs(LoggedAttribute const& attribute, Zet_BitSet flags,
                                        Entity& child) {
  Ptr<ZetNboAttrLogSa> adapter = child.zetNboAttrLogSaIs(flags, nboAttrLogOut(), obj());
  adapter->flags_.notificationFlagsIs(flags);
  FlagScope const introducing(adapter->flags_, Flag::introducing);
  if (entityId() == noEntityId)
    throw EntityIdUnavailableException("the parent has no entity identifier yet");

  adapter->doAssignEntityId();
  KeyEncoder arguments;
  write({entityId(), attribute.id, 1, 0, childLinkTag},
        adapter->schema_.encodeArguments(child, arguments), adapter->entityId());
  // Where the peer may hold an old copy of this entity, it may hold one of the child as well.
  if (!adapter->introduced_ && !isMounting())
    adapter->impliedSyncModeIs(syncMode());
  return adapter;
}

/// Sends the entity's state after the record that introduced it.
void Entity::ZetNboAttrLogSa::doThis() {
  if (std::exchange(introduced_, true))
    return;
  if (syncMode() == SyncMode::resync) {
    flowOut_ = flowOutIs(FlowOut::owesEverything);
    schedule();
    return;
  }
  // The peer starts from a new entity. To send it the initial values too would only undo what its
  // reactors make of that entity meanwhile.
  for (LoggedAttribute const* const attribute : schema_.attributes) {
    attribute->forEachKey(entity(), [&](Bytes key) {
      record(*attribute, key);
      return true;
    });
  }
}

void Entity::ZetNboAttrLogSa::doSerializeOrphan() {
  if (!nboAttrLogOut())
    throwNullValidPtr();
  checkSoleAdapter();
  {
    FlagScope const introducing(flags_, Flag::introducing);
    doAssignEntityId();
    KeyEncoder arguments;
    nboAttrLogOut()->write({connectionEntityId, Message::entityCreation}, PayloadSection::type,
                           String(entity().fwkType()->name), PayloadSection::arguments,
                           schema_.encodeArguments(entity(), arguments), PayloadSection::identifier,
                           entityId());
  }
  // The peer takes whatever it has under this name for an old copy.
  detachChildren(nboAttrLogOut());
  isRoot_ = true;
  introduced_ = false;
  flags_.set(Flag::connected);
  impliedSyncModeIs(SyncMode::resync);
  doThis();
}

void Entity::ZetNboAttrLogSa::zetInstantiateSerialize() {
  for (LoggedAttribute const* const attribute : schema_.attributes)
    if (attribute->kind == LoggedAttribute::Kind::child)
      record(*attribute, {});
    else if (attribute->kind == LoggedAttribute::Kind::members)
      serializeCollection(*attribute);
}

/// Returns whether the string has been written to its end, or need not be.
bool Entity::ZetNboAttrLogSa::serializeString(LoggedAttribute const& attribute) {
  if (flags_.has(Flag::silent))
    return false;
  if (flags_.take(Flag::isActive) || !mayWrite(attribute))
    return true;

  KeyEncoder unused;
  Bytes const text = *attribute.content(entity(), {}, unused);
  bool const resending = flags_.has(Flag::handlingScheduledFlowOut);
  bool const resuming = resending && flowOut_->hasValueIter(attribute.id) &&
                        flowOut_->valueIter()->textStores == entity().textStores();
  std::size_t position = resuming ? flowOut_->valueIter()->position : 0;
  freePosition(attribute);

  // Outside a resend pass a change costs one piece at most, however long the string.
  bool mayStart = prepareImmediateTransmission() &&
                  (flags_.has(Flag::deferOnDemand) || !flowOut_) &&
                  nboAttrLogOut()->writableBytes() >= roomToStartString;
  while (resending ? continueFlowOut() : std::exchange(mayStart, false)) {
    position = writePiece(attribute, text, position);
    if (position == text.size()) {
      if (flowOut_)
        flowOut_->dirtyDel(attribute, {});
      noteWritten(attribute, {});
      return true;
    }
  }
  defer(attribute, {});
  if (position != 0)
    flowOut_->valueIterIs({{attribute.id, position, entity().textStores()}});
  return false;
}

/// Returns the position after the piece.
std::size_t Entity::ZetNboAttrLogSa::writePiece(LoggedAttribute const& attribute, Bytes text,
                                                std::size_t position) {
  // A first piece makes the peer drop what it has; an abort that came after would drop this too.
  if (flowOut_)
    flowOut_->pendingAbortDel(attribute.id);

  MsgHeader const header{entityId(), attribute.id};
  Bytes const piece = text.substr(position, maxPieceLength);
  if (text.empty())
    write(header);
  else
    write(header, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(position),
          piece);
  return position + piece.size();
}

} // namespace Zet
