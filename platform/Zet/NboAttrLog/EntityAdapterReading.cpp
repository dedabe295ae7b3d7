// SPDX-License-Identifier: Apache-2.0
// From a record of the peer to a change of the entity. A record is read and checked to its end
// before any of it is applied. Every change runs the host's reactors, after which the entity may be
// gone from its tree and the adapter from its log.

#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/Demuxer.h>
#include <Zet/NboAttrLog/EntityAdapter.h>

namespace Zet {

using namespace NboAttrLog;
using Kind = LoggedAttribute::Kind;

struct Entity::ZetNboAttrLogSa::Change {
  /// Null for a record that means nothing to this type.
  LoggedAttribute const* attribute = nullptr;
  Bytes key = {};
  /// None in a deletion.
  std::optional<Bytes> content = {};
  EntityId childId = noEntityId;
};

namespace {

/// A record that offers several attributes for one child, of which the reader takes the first that
/// it has.
struct Choice {
  AttributeId attribute;
  /// Where the child's identifier lies, or 0 if it follows the key.
  std::size_t identifierOffset = 0;
};

Choice readChoice(Schema const& schema, AttributeId unchosen, Decoder& payload) {
  std::size_t const listEnd = payload.next<std::uint16_t>();
  Choice choice{unchosen, payload.next<std::uint16_t>()};
  while (choice.attribute == unchosen && payload.position() < listEnd) {
    auto const candidate = payload.next<AttributeId>();
    LoggedAttribute const* const attribute = schema.find(candidate);
    if (attribute && attribute->holdsEntities())
      choice.attribute = candidate;
  }
  payload.skipTo(listEnd);
  if (choice.attribute > 0)
    payload.next<std::uint32_t>();
  return choice;
}

} // namespace

void Entity::ZetNboAttrLogSa::handleAttrDeserialization(AttributeId id, Ptr<In> const& in) {
  if (!nboAttrLogOut())
    return;
  Ptr<In> const log = in ? in : nboAttrLogOut()->reverseLog();
  Ptr<ZetNboAttrLogSa> const self(this);
  Ptr<Entity> const held(&entity());

  std::optional<FlagScope> active;
  if (!in) {
    if (flags_.has(Flag::isActive))
      throwInternalException("entity reactor is already active");
    active.emplace(flags_, Flag::isActive);
    checkPeerMayWrite();
  }
  if (id == Message::syncMode)
    return handleAttrDeserializationSyncMode(log->payload(), static_cast<bool>(in));

  Change const change = parse(id, log->payload());
  if (!change.attribute)
    return;
  bool const isString = change.attribute->kind == Kind::string;
  bool const isLink = change.childId != noEntityId;
  if (in)
    answer(*change.attribute, change.key);
  else if (isString)
    applyPiece(*change.attribute, log->payload());
  else if (isLink)
    applyLink(change);
  else
    applyValue(*change.attribute, change.key, change.content);

  if (obj() && (isString || (isLink && !in)))
    obj()->hasNotificationActiveIs(true);
}

void Entity::ZetNboAttrLogSa::checkPeerMayWrite() const {
  if (flags_.has(Flag::readOnlyPeer)) {
    Orvo::raise<InternalException>("write-update from readonly proxy: {} peerName: {}",
                                   entity().fullName().view(), nboAttrLogOut()->peerName().view());
  }
}

void Entity::ZetNboAttrLogSa::handleAttrDeserializationSyncMode(Decoder& payload, bool isQuestion) {
  auto const mode = payload.next<SyncMode>();
  payload.expectEnd();
  if (isQuestion)
    answerResyncQuestion();
  else if (isMounting() && (mode == SyncMode::live || mode == SyncMode::resync))
    syncModeIs(mode);
  else
    throw AttrLogRecordException("the peer cannot set this synchronisation mode");
}

/// One resync answers every question that comes before it starts. One that comes while it is under
/// way is answered by another after it, since the peer may have changed what has been sent.
void Entity::ZetNboAttrLogSa::answerResyncQuestion() {
  if (isMounting())
    doRemountSelf(nboAttrLogOut());
  else if (syncMode() != SyncMode::resync)
    resyncOwnState();
  else if (flowOut_ && flowOut_->resumeAt() != FlowOut::owesEverything)
    resyncAgain_ = true;
}

void Entity::ZetNboAttrLogSa::spend(std::size_t work) const {
  if (Demuxer* const demuxer = this->demuxer())
    demuxer->spend(work);
}

/// Leaves the payload at a string's piece, or at the identifier of a child.
auto Entity::ZetNboAttrLogSa::parse(AttributeId id, Decoder& payload) const -> Change {
  bool const isChoice = id == Message::attributeChoice || id == -Message::attributeChoice;
  Choice const choice = isChoice ? readChoice(schema_, id, payload) : Choice{id};
  Change change{schema_.find(choice.attribute)};
  if (!change.attribute || change.attribute->kind == Kind::string)
    return change;

  change.key = change.attribute->takeKey(payload);
  if (choice.attribute > 0)
    change.content = change.attribute->takeContent(payload);
  bool const isLink = change.content && change.attribute->holdsEntities();
  if (isLink && choice.identifierOffset != 0)
    payload.skipTo(choice.identifierOffset);

  Decoder rest = payload;
  if (isLink) {
    change.childId = rest.next<EntityId>();
    if (change.childId <= connectionEntityId)
      Orvo::raise<AttrLogRecordException>("{} is no entity identifier", change.childId);
  }
  // The rest of a choice may be meant for a reader that chooses otherwise.
  if (!isChoice)
    rest.expectEnd();
  return change;
}

/// An absent key is answered only while there is room. Otherwise a peer that asks and never reads
/// could have any number of keys marked.
void Entity::ZetNboAttrLogSa::answer(LoggedAttribute const& attribute, Bytes key) {
  KeyEncoder unused;
  bool const isAbsent = attribute.isCollection() && !attribute.child(entity(), key) &&
                        !attribute.content(entity(), key, unused);
  if (!isAbsent || nboAttrLogOut()->hasSufficientBuffer())
    record(attribute, key);
}

/// Sets a value or an entry, or with no content deletes an entry, a child or a member.
void Entity::ZetNboAttrLogSa::applyValue(LoggedAttribute const& attribute, Bytes key,
                                         std::optional<Bytes> content) {
  if (ownChangeHolds(attribute, key))
    return;
  supersede(attribute, key);
  if (content)
    attribute.set(entity(), key, *content);
  else
    attribute.remove(entity(), key);
}

void Entity::ZetNboAttrLogSa::applyPiece(LoggedAttribute const& attribute, Decoder& payload) {
  std::optional<std::string> const text = flowInIs().pieceIs(attribute.id, payload);
  flowInDelIfEmpty();
  if (text)
    applyValue(attribute, {}, *text);
}

void Entity::ZetNboAttrLogSa::applyLink(Change const& change) {
  LoggedAttribute const& attribute = *change.attribute;
  // Held so that the reactors of a child that is replaced run after the mark has been taken.
  Ptr<Entity> const old = attribute.child(entity(), change.key);
  Ptr<ZetNboAttrLogSa> const oldAdapter = adapterOf(old.get());
  bool const isNew = !oldAdapter || oldAdapter->entityId() != change.childId;
  // The peer lists what it holds in a resync, and so may link again a child that has gone here.
  // The link does not bring the child's state, which the child then asks for.
  bool isLinkedAgain = false;
  if (isNew) {
    bool const isFresh = demuxer()->acceptEntityId(change.childId);
    isLinkedAgain = !isFresh && isMounting() && syncMode() == SyncMode::resync;
    if ((!isFresh && !isLinkedAgain) || ownChangeHolds(attribute, change.key))
      return;
    supersede(attribute, change.key);
  }

  // Once the child is bound, whichever way that happens.
  auto const askIfLinkedAgain = [&] {
    Ptr const child = isLinkedAgain && nboAttrLogOut()
                          ? adapterOf(attribute.child(entity(), change.key))
                          : nullptr;
    if (child && child->entityId() == change.childId)
      child->requestResync();
  };
  // A child that this creates is bound by the record operation, which takes the active mark.
  attribute.set(entity(), change.key, *change.content);
  if (!flags_.has(Flag::isActive) || !nboAttrLogOut())
    return askIfLinkedAgain();
  bool const wasKept = attribute.child(entity(), change.key) == old.get();

  // Under a new identifier, and outside a resync, the peer has deleted the child and made another.
  if (isNew && wasKept && isMounting() && syncMode() != SyncMode::resync) {
    attribute.remove(entity(), change.key);
    if (!nboAttrLogOut() || ownChangeHolds(attribute, change.key))
      return;
    flags_.set(Flag::isActive);
    attribute.set(entity(), change.key, *change.content);
  }
  if (flags_.has(Flag::isActive))
    record(attribute, change.key);
  askIfLinkedAgain();

  // Both ends made the child at once. It stays one, with what each has set in it.
  if (Ptr const adapter = isNew && wasKept && !isMounting() ? adapterOf(old.get()) : nullptr) {
    adapter->introduced_ = false;
    adapter->doThis();
  }
}

/// Gives a child the identifier that is next in the record being applied.
void Entity::ZetNboAttrLogSa::bindChild(Entity& child) {
  Ptr<Out> const& out = nboAttrLogOut();
  EntityId const id = out->reverseLog()->nextEntityId();
  Ptr<ZetNboAttrLogSa> adapter = adapterOf(&child);
  if (!adapter || adapter->entityId() != id) {
    child.zetNboAttrLogSaDel(out);
    adapter = child.zetNboAttrLogSaIs(inheritedFlags(), out, obj());
    bool const mayBeOld = isMounting() && syncMode() == SyncMode::resync;
    adapter->bind(id, mayBeOld ? SyncMode::resync : SyncMode::live);
  }
  doFixChildFlags(*adapter);
}

void Entity::ZetNboAttrLogSa::bind(EntityId id, SyncMode mode) {
  doEntityIdIs(id);
  impliedSyncModeIs(mode);
  introduced_ = true;
}

/// Whether this end has changed the slot in a way that the peer did not know of when it wrote.
bool Entity::ZetNboAttrLogSa::ownChangeHolds(LoggedAttribute const& attribute, Bytes key) const {
  if (!isMounting())
    return false;
  if (demuxer()->inFlight().contains(entityId(), {attribute.id, key}))
    return true;
  // To link a child again changes nothing.
  return flowOut_ && flowOut_->dirty(attribute, key) &&
         !isKnownToPeer(attribute.child(entity(), key));
}

/// The peer has set the slot, so nothing is owed of it or in doubt about it any more.
void Entity::ZetNboAttrLogSa::supersede(LoggedAttribute const& attribute, Bytes key) {
  if (flowIn_)
    flowIn_->unconfirmedDel({attribute.id, key});
  if (!flowOut_)
    return;
  flowOut_->dirtyDel(attribute, key);
  flowOut_->replacedDel({attribute.id, key});
  if (flowOut_->hasValueIter(attribute.id)) {
    flowOut_->pendingAbortIs(attribute.id);
    freePosition(attribute);
  }
}

void Entity::ZetNboAttrLogSa::handleAttrTransaction(AttributeId id, AttrTransactionType type) {
  LoggedAttribute const* const attribute = id > 0 ? schema_.find(id) : nullptr;
  if (!attribute || !nboAttrLogOut())
    return;
  Ptr<ZetNboAttrLogSa> const self(this);
  Ptr<Entity> const held(&entity());

  // A listing that is opened again, or closed without being open, would only cost a pass.
  if (type == AttrTransactionType::begin) {
    if (attribute->isRemovable() && flowInIs().listingIs(id))
      markAll(*attribute);
    flowInDelIfEmpty();
    return;
  }
  if (type == AttrTransactionType::end && flowIn_ && flowIn_->listingDel(id)) {
    // A single child goes only by a deletion record. One that was not named came from this end.
    if (attribute->isCollection())
      removeUnconfirmed(*attribute);
    else if (Ptr const child = adapterOf(attribute->child(entity(), {})))
      doFixChildFlags(*child);
  }
  if (flowIn_)
    flowIn_->attributeDel(id);
  flowInDelIfEmpty();
}

void Entity::ZetNboAttrLogSa::markAll(LoggedAttribute const& attribute) {
  std::size_t visited = 0;
  attribute.forEachKey(entity(), [&](Bytes key) {
    ++visited;
    // The peer's listing may pass over what reaches it only after the listing has begun.
    if (ownChangeHolds(attribute, key))
      return true;
    if (!attribute.holdsEntities())
      flowInIs().unconfirmedIs({attribute.id, key});
    else if (Ptr const adapter = adapterOf(attribute.child(entity(), key)))
      adapter->flags_.set(Flag::isMarkedForDeletion);
    return true;
  });
  spend(visited);
}

void Entity::ZetNboAttrLogSa::removeUnconfirmed(LoggedAttribute const& attribute) {
  auto const isUnconfirmed = [&](Bytes key) {
    if (!attribute.holdsEntities())
      return flowIn_ && flowIn_->unconfirmed({attribute.id, key});
    Ptr const adapter = adapterOf(attribute.child(entity(), key));
    return !adapter || adapter->flags_.has(Flag::isMarkedForDeletion);
  };
  std::size_t visited = 0;
  attribute.forEachKey(entity(), [&](Bytes key) {
    ++visited;
    if (isUnconfirmed(key) && !ownChangeHolds(attribute, key)) {
      FlagScope const active(flags_, Flag::isActive);
      supersede(attribute, key);
      attribute.remove(entity(), key);
    }
    return static_cast<bool>(nboAttrLogOut());
  });
  spend(visited);
}

FlowIn& Entity::ZetNboAttrLogSa::flowInIs() {
  if (!flowIn_)
    flowIn_ = std::make_unique<FlowIn>();
  return *flowIn_;
}

void Entity::ZetNboAttrLogSa::flowInDelIfEmpty() {
  if (flowIn_ && flowIn_->empty())
    flowIn_.reset();
}

} // namespace Zet
