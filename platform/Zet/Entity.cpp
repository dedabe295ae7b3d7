// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>
#include <Zet/Entity.h>
#include <Zet/NboAttrLog/EntityAdapter.h>
#include <Zet/Reflection.h>

namespace Zet {

// Keeps the tree of entities and works out the paths through it. The link to the parent is a plain
// pointer and the children hang on an intrusive list, so neither link owns anything; `parentIs`
// changes both together, and `orphanChildren` goes through it. Names are not stored here but built
// from the parent's attribute at each call.
constinit ZetType const Entity::_zetType = describe<Entity>();

Entity::Entity() = default;

Entity::~Entity() {
  // The list is emptied before the walk, so a change to `adapters_` during `doRemountSelf` cannot
  // disturb the loop.
  for (Ptr<ZetNboAttrLogSa> const& adapter : std::exchange(adapters_, {}))
    adapter->doRemountSelf(nullptr);
  orphanChildren();
}

void Entity::parentIs(Ptr<Entity> const& parent) {
  if (parent == parent_)
    return;
  for (Entity const* ancestor = parent.get(); ancestor; ancestor = ancestor->parent_)
    if (ancestor == this)
      Orvo::raise<RangeException>("'{}' cannot be its own ancestor", fullName().view());
  // The hook unlinks itself without knowing its list, and does nothing if it is in none.
  siblings_.unlink();
  parent_ = parent.get();
  if (parent_)
    parent_->children_.push_back(*this);
  handleParent(parent);
}

void Entity::orphanChildren() noexcept {
  while (!children_.empty()) {
    try {
      // The `Ptr` holds the child during the call. `parentIs` unlinks before it calls
      // `handleParent`, so the loop moves on even if that throws.
      Ptr<Entity>(&children_.front())->parentIs(nullptr);
    } catch (...) {
      ORVO_TRACE_TO(Orvo::defaultDebugHandler(), 0, "Entity::orphanChildren() {}",
                    Orvo::currentExceptionText());
    }
  }
}

Attribute const* Entity::parentAttribute() const {
  return parent_ ? parent_->fwkType()->findAttribute(parentAttrId_) : nullptr;
}

String Entity::parentAttrName() const {
  Attribute const* const attribute = parentAttribute();
  return attribute ? attribute->name : "";
}

String Entity::nameInParent() const {
  Attribute const* const attribute = parentAttribute();
  if (!attribute)
    return name();
  // Only a member of a keyed collection adds its key: under "configIntf" with key "Ethernet1" it
  // is "configIntf/Ethernet1", while a single child is just "staticConfig".
  if (!attribute->keyAttribute || !fwkType()->isA(*attribute->valueType))
    return attribute->name;
  Generic const key = wrap(Ptr<Entity const>(this))->get(attribute->keyAttribute);
  return fmt::format("{}/{}", attribute->name, key->strRep().view());
}

Name Entity::fullName() const {
  if (!parent_)
    return name();
  return fmt::format("{}/{}", parent_->fullName().view(), nameInParent().view());
}

RbTreeMap<String, Ptr<Entity>> Entity::entity() const {
  RbTreeMap<String, Ptr<Entity>> children;
  for (Entity const& child : children_)
    children.assign(child.nameInParent(), const_cast<Entity*>(&child));
  return children;
}

bool Entity::zetHasAttrLogInterface() const { return fwkType()->attrLogSchema != nullptr; }

Ptr<Entity::ZetNboAttrLogSa> Entity::zetNboAttrLogSa(Ptr<NboAttrLog::Out> const& out) const {
  auto const found = std::ranges::find(adapters_, out, &StreamAdapter::nboAttrLogOut);
  return found == adapters_.end() ? nullptr : *found;
}

Ptr<Entity::ZetNboAttrLogSa>
Entity::zetNboAttrLogSaIs(Zet_BitSet flags, Ptr<NboAttrLog::Out> const& out, PtrInterface* obj) {
  if (!out || !zetHasAttrLogInterface())
    throwNullValidPtr();
  Ptr<ZetNboAttrLogSa> const adapter = zetNboAttrLogSa(out);
  return adapter ? adapter : fwkType()->attrLogSchema->newAdapter(flags, *this, out, obj);
}

void Entity::zetNboAttrLogSaDel(Ptr<NboAttrLog::Out> const& out) {
  Ptr<Entity> const held(this);
  // Looks again on each pass, so it ends only once `doRemountSelf` has taken every adapter of this
  // log out of `adapters_`.
  while (Ptr<ZetNboAttrLogSa> const adapter = zetNboAttrLogSa(out))
    adapter->doRemountSelf(nullptr);
}

void Entity::zetLeaveParentLogs() {
  // Walks a copy, because a remount may change `adapters_`.
  for (Ptr<ZetNboAttrLogSa> const& adapter : std::vector(adapters_))
    if (!adapter->isRoot())
      adapter->doRemountSelf(nullptr);
}

} // namespace Zet
