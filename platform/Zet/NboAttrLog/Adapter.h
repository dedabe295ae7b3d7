// SPDX-License-Identifier: Apache-2.0
#pragma once

// Makes an entity type replicate. The type declares `class ZetNboAttrLogSa;`, and the source file
// that describes the type sees a definition:
//
//     class Port::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<Port> {
//     public:
//       using Adapter::Adapter;
//     };
//
// That is all: every stored row of the type's table replicates. The protected members are for a
// definition that also gives each attribute's operations their own names.

#include <Zet/NboAttrLog/EntityAdapter.h>
#include <Zet/NboAttrLog/SchemaOf.h>
#include <Zet/Object.h>
#include <Zet/ZetType.h>

#include <algorithm>

namespace Zet::NboAttrLog {

/// The identifier of a replicated attribute. It does not compile for any other name.
template <class T, AttributeName name>
inline constexpr AttributeId idOf =
    (*std::ranges::find(attributeList<T>, Bytes(name.text), &LoggedAttribute::name))->id;

/// The base of `T::ZetNboAttrLogSa::FlowOut`.
template <class T>
class FlowOutOf : public FlowOut {
public:
  /// The base of `ZetDirtyBitSet0`: a view of the flow-out's bits.
  class Bits {
  public:
    explicit Bits(FlowOut& flowOut) : flowOut_(flowOut) {}
    std::uint32_t bits() const { return flowOut_.bits(); }

  protected:
    template <AttributeName name>
    void bitIs(bool on) {
      flowOut_.bitIs(idOf<T, name>, on);
    }

  private:
    FlowOut& flowOut_;
  };
  using ZetDirtyBitSet0 = Bits;

  explicit FlowOutOf(AttributeId from) : FlowOut(*T::_zetType.attrLogSchema, from) {}

  auto zetDirtyBitSet0() { return typename T::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0(*this); }

protected:
  template <AttributeName name>
  void keyIs(auto const& key, bool value) {
    KeyEncoder encoder;
    dirtyIs(*schema().find(idOf<T, name>), (encoder << key).bytes(), value);
  }

  template <AttributeName name>
  bool keyDel(auto const& key) {
    KeyEncoder encoder;
    return dirtyDel(*schema().find(idOf<T, name>), (encoder << key).bytes());
  }
};

/// The base of `T::ZetNboAttrLogSa`.
template <class T>
class Adapter : public Entity::ZetNboAttrLogSa {
  using Self = typename T::ZetNboAttrLogSa;
  static_assert(!attributeList<T>.empty() && attributeList<T>.size() < 32, "one dirty bit each");
  static_assert(std::ranges::is_sorted(attributeList<T>, {}, &LoggedAttribute::id));

public:
  using FlowOut = FlowOutOf<T>;

  /// The adapter must be made by `allocate`, since the entity takes a reference to it.
  Adapter(Zet_BitSet flags, Ptr<T> const& entity, Ptr<Out> const& out, PtrInterface* obj = nullptr)
      : Entity::ZetNboAttrLogSa(flags, valid(entity), out, obj) {
    transactionStep();
  }

  static Ptr<Self> ZetNboAttrLogSaIs(Zet_BitSet flags, Ptr<T> const& entity, Ptr<Out> const& out,
                                     PtrInterface* obj = nullptr) {
    return allocate<Self>(flags, entity, out, obj);
  }

  Ptr<T> notifier() const { return static_cast<T*>(zetNotifierEntity()); }

  /// A second adapter for the entity and the log. It sends nothing until it has introduced the
  /// entity itself, which it can do once this one has left the log.
  Ptr<Self> cloneSa() const {
    return ZetNboAttrLogSaIs(flags().bits() & Zet_BitSet::notificationBitMask(), notifier(),
                             nboAttrLogOut(), obj());
  }

  auto flowOut() const { return Ptr(static_cast<typename Self::FlowOut*>(flowOut_.get())); }

  Ptr<NboAttrLog::FlowOut> flowOutIs(AttributeId from) const final {
    return allocate<typename Self::FlowOut>(from);
  }

  /// For `describe`.
  static constexpr void addHooks(ZetType& type) {
    type.attrLogSchema = &schemaOfType;
    type.newEntityForAttrLog = &newEntityForAttrLog<T>;
    if (std::ranges::any_of(attributeList<T>, &LoggedAttribute::holdsEntities))
      type.childAttrLogIs = &childAttrLogIs;
  }

protected:
  template <AttributeName name>
  void on() {
    doNotification(idOf<T, name>, nullptr);
  }

  template <AttributeName name>
  void on(auto const& key) {
    doNotification(idOf<T, name>, &key);
  }

  /// Of a string or a collection.
  template <AttributeName name>
  bool serialize() {
    LoggedAttribute const& attribute = *schema().find(idOf<T, name>);
    return attribute.isCollection() ? serializeCollection(attribute) : serializeString(attribute);
  }

  template <AttributeName name, class C>
  Ptr<typename C::ZetNboAttrLogSa> adapterIs(Zet_BitSet flags, Ptr<C> const& child) {
    return typed<C>(childAdapterIs(*schema().find(idOf<T, name>), flags, valid(child)));
  }

  template <class C>
  Ptr<typename C::ZetNboAttrLogSa> adapterDel(Ptr<C> const& child) const {
    return typed<C>(childAdapterDel(child.get()));
  }

  /// An adapter keeps no index of its children's: `Entity::zetNboAttrLogSa` finds them.
  template <class C>
  static Ptr<typename C::ZetNboAttrLogSa> unindexed(Ptr<C const> const&) {
    return nullptr;
  }

private:
  template <class C>
  static Ptr<typename C::ZetNboAttrLogSa> typed(Ptr<Entity::ZetNboAttrLogSa> const& adapter) {
    return static_cast<typename C::ZetNboAttrLogSa*>(adapter.get());
  }

  static Entity& valid(Ptr<Entity> const& entity) {
    if (!entity)
      throwNullValidPtr();
    return *entity;
  }

  static Ptr<Entity::ZetNboAttrLogSa> newAdapter(Zet_BitSet flags, Entity& entity,
                                                 Ptr<Out> const& out, PtrInterface* obj) {
    return ZetNboAttrLogSaIs(flags, static_cast<T*>(&entity), out, obj);
  }

  static constexpr Schema schemaOfType{attributeList<T>, &encodeArguments<T>, &newAdapter};
};

} // namespace Zet::NboAttrLog
