// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/Demuxer.h>
#include <Zet/NboAttrLog/EntityAdapter.h>
#include <Zet/ZetType.h>

#include <algorithm>

namespace Zet {

using namespace NboAttrLog;
using InnerReactor = Entity::ZetNboAttrLogSa::ZetNboAttrLogSaAdapter_;

InnerReactor::ZetNboAttrLogSaAdapter_(ZetNboAttrLogSa* owner) : owner_(owner) {
  isWeakReferenceIs(true);
  // Otherwise a change that a host's reactor makes in response to the peer's would be heard first,
  // taken for the peer's, and never sent.
  hearsFirstIs(true);
  NotifieeConst::isRegisteredNotifieeIs(true);
}

void InnerReactor::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive())
    return;
  NotifieeConst::hasNotificationActiveIs(active);
  if (!owner_)
    return;
  if (!zetMarkedForDeletion())
    owner_->hasNotificationActiveIs(active);
  owner_->schedule();
}

void InnerReactor::zetDoZombieReactors(bool zombie) {
  if (zombie == zetMarkedForDeletion())
    return;
  if (notifier())
    hasNotificationActiveIs(!zombie);
  zetMarkedForDeletionIs(zombie);
}

void InnerReactor::handleNotification(AttributeId attribute, void const* key) {
  if (owner_)
    owner_->doNotification(attribute, key);
}

void InnerReactor::onNotificationException() {
  if (owner_)
    Ptr(owner_)->onNotificationException();
}

void InnerReactor::onZeroReferences() {
  if (owner_)
    owner_->doRemountSelf(nullptr);
  hasNotificationActiveIs(false);
}

Entity::ZetNboAttrLogSa::ZetNboAttrLogSa(Zet_BitSet flags, Entity& entity, Ptr<Out> const& out,
                                         PtrInterface* obj)
    : StreamAdapter(flags, out, obj),
      schema_(*entity.fwkType()->attrLogSchema),
      reactor_(allocate<InnerReactor>(this)) {
  notifierIs(&entity);
}

Entity::ZetNboAttrLogSa::~ZetNboAttrLogSa() {
  reactor_->zetReactorAdapterIs(nullptr);
  detach();
  reactor_->notifierIs(nullptr);
}

Entity* Entity::ZetNboAttrLogSa::zetNotifierEntity() const {
  // A reactor holds its notifier as const, but this one was bound to an entity that is not.
  return static_cast<Entity*>(const_cast<PtrInterface*>(reactor_->notifierObject()));
}

void Entity::ZetNboAttrLogSa::notifierIs(Ptr<PtrInterface const> const& notifier) {
  Ptr<ZetNboAttrLogSa> const self(this);
  if (Entity* const old = zetNotifierEntity())
    std::erase(old->adapters_, this);
  bool const fits = notifier && notifier->fwkType()->attrLogSchema == &schema_;
  reactor_->notifierIs(fits ? notifier : nullptr);
  if (fits && nboAttrLogOut())
    entity().adapters_.push_back(self);
  else
    detach();
  hold_ = flags_.has(Flag::weakReference) ? nullptr : zetNotifierEntity();
}

void Entity::ZetNboAttrLogSa::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive())
    return;
  StreamAdapter::hasNotificationActiveIs(active);
  reactor_->hasNotificationActiveIs(active);
}

void Entity::ZetNboAttrLogSa::zetDoZombieReactors(bool zombie) {
  if (zombie == zetMarkedForDeletion())
    return;
  reactor_->zetDoZombieReactors(zombie);
  zetMarkedForDeletionIs(zombie);
}

void Entity::ZetNboAttrLogSa::syncModeIs(SyncMode mode) {
  StreamAdapter::syncModeIs(mode);
  transactionStep();
}

void Entity::ZetNboAttrLogSa::transactionStep() {
  if (!demuxer() || !flags_.has(Flag::isActive))
    return;
  // Each deletion sets the mark for itself. What reactors do in between is not the peer's doing.
  FlagScope const inactive(flags_, Flag::isActive, false);
  auto const type =
      syncMode() == SyncMode::resync ? AttrTransactionType::begin : AttrTransactionType::end;
  for (LoggedAttribute const* const attribute : schema_.attributes)
    if (attribute->isRemovable())
      handleAttrTransaction(attribute->id, type);
}

void Entity::ZetNboAttrLogSa::doRemountSelf(Ptr<Out> const& out) {
  Ptr<ZetNboAttrLogSa> const self(this);
  Ptr<Out> const own = nboAttrLogOut();
  if (out && out != own)
    throwRangeException("an adapter cannot move to another log");
  if (!own)
    return;
  if (out)
    checkSoleAdapter();

  // The children of a copy stay until the peer links them anew, so they go on following the
  // original, and refusing changes if they are read-only.
  if (out && isMounting())
    return requestResync();

  detachChildren(own);
  if (!out) {
    detach();
  } else {
    resyncOwnState();
  }
}

/// Sends the entity's own state anew, and lists its collections. Unlike a remount it keeps the
/// children's adapters, and with them their identifiers: the peer asks only of what it holds of
/// this entity, and each child that it doubts asks for itself. So a question costs no visit of the
/// children at once, and the listing spreads over as many turns as the buffer needs.
void Entity::ZetNboAttrLogSa::resyncOwnState() {
  flowOut_ = flowOutIs(FlowOut::owesEverything);
  StreamAdapter::syncModeIs(SyncMode::resync);
}

/// A clone shares its log with the adapter that it was made from, whose children the peer knows
/// under that one's identifier. Only one of the two may speak for the entity.
void Entity::ZetNboAttrLogSa::checkSoleAdapter() const {
  if (entity().zetNboAttrLogSa(nboAttrLogOut()) != this) {
    Orvo::raise<RangeException>("{} has another adapter on this log, which must leave it first",
                                entity().fullName().view());
  }
}

/// The caller holds a reference, unless it is the destructor.
void Entity::ZetNboAttrLogSa::detach() {
  leaveLog();
  flowIn_.reset();
  reactor_->isRegisteredNotifieeIs(false);
  if (Entity* const entity = zetNotifierEntity())
    std::erase(entity->adapters_, this);
}

void Entity::ZetNboAttrLogSa::detachChildren(Ptr<Out> const& out) const {
  Entity const* const parent = zetNotifierEntity();
  std::size_t visited = 0;
  for (LoggedAttribute const* const attribute : schema_.attributes) {
    if (!parent || !attribute->holdsEntities())
      continue;
    attribute->forEachKey(*parent, [&](Bytes key) {
      ++visited;
      attribute->child(*parent, key)->zetNboAttrLogSaDel(out);
      return true;
    });
  }
  spend(visited);
}

Ptr<Entity::ZetNboAttrLogSa> Entity::ZetNboAttrLogSa::adapterOf(Entity const* child) const {
  return child ? child->zetNboAttrLogSa(nboAttrLogOut()) : nullptr;
}

bool Entity::ZetNboAttrLogSa::isKnownToPeer(Entity const* child) const {
  Ptr<ZetNboAttrLogSa> const adapter = adapterOf(child);
  return adapter && adapter->introduced_;
}

Ptr<Entity::ZetNboAttrLogSa> Entity::ZetNboAttrLogSa::childAdapterDel(Entity* child) const {
  Ptr<ZetNboAttrLogSa> adapter = adapterOf(child);
  if (adapter)
    adapter->doRemountSelf(nullptr);
  return adapter;
}

/// The entity has changed and the peer will not hear of it, so the two must not go on as they are.
void Entity::ZetNboAttrLogSa::onNotificationException() {
  try {
    throw;
  } catch (ReadOnlyException const&) {
    doRemountSelf(nboAttrLogOut());
  } catch (std::exception const& error) {
    if (demuxer())
      demuxer()->close(error.what());
  }
}

void Entity::ZetNboAttrLogSa::childAttrLogIs(ZetType const* type, char const* attrName,
                                             Ptr<PtrInterface> const& child, Ptr<Out> const& out) {
  Ptr<Entity> const entity = dynamicCast<Entity>(child);
  Ptr<Entity> const parent = entity ? entity->parent() : nullptr;
  Ptr<ZetNboAttrLogSa> const adapter =
      parent && parent->fwkType() == type ? parent->zetNboAttrLogSa(out) : nullptr;
  LoggedAttribute const* const attribute =
      adapter ? adapter->schema_.find(entity->parentAttrId()) : nullptr;
  if (!attribute || Bytes(attribute->name) != attrName || !entity->zetHasAttrLogInterface()) {
    Orvo::raise<RangeException>("this is no child '{}' of a {} that is on the log", attrName,
                                type->name);
  }
  KeyEncoder key;
  if (attribute->isCollection())
    entity->fwkType()->attrLogSchema->encodeArguments(*entity, key);
  adapter->record(*attribute, key.bytes());
}

} // namespace Zet
