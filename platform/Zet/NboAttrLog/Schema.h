// SPDX-License-Identifier: Apache-2.0
#pragma once

// What an adapter needs to know of an entity type, with the types taken out. `SchemaOf.h` derives
// it from the type's table of attributes.
//
// Every replicated attribute is seen as a map from keys to contents, both as encoded bytes. A value
// or a single child has just the empty key.

#include <Zet/Entity.h>
#include <Zet/NboAttrLog/Flags.h>
#include <Zet/NboAttrLog/Record.h>

#include <functional>
#include <optional>
#include <span>

namespace Zet::NboAttrLog {

class LoggedAttribute {
public:
  enum class Kind {
    value,   ///< Its content is the value.
    string,  ///< Its content is the bare text, which travels in pieces.
    child,   ///< Its content is the child's constructor arguments.
    members, ///< A collection of entities, which have no content beyond their key.
    entries, ///< A collection of values.
  };

  /// Returns whether the walk goes on.
  using KeyVisitor = std::function<bool(Bytes key)>;

  constexpr bool isCollection() const { return kind == Kind::members || kind == Kind::entries; }
  constexpr bool holdsEntities() const { return kind == Kind::child || kind == Kind::members; }
  constexpr bool isRemovable() const { return isCollection() || holdsEntities(); }

  /// Both take the bytes of a valid key or content off a payload, or raise.
  virtual Bytes takeKey(Decoder&) const { return {}; }
  virtual Bytes takeContent(Decoder&) const { return {}; }

  /// Encodes the key that a notification points to.
  virtual Bytes encodeKey(void const* /*key*/, Encoder&) const { return {}; }

  /// Of a value, a string or an entry. The result may lie in the encoder.
  virtual std::optional<Bytes> content(Entity const&, Bytes /*key*/, Encoder&) const { return {}; }
  /// Of a child or a member.
  virtual Entity* child(Entity const&, Bytes /*key*/) const { return nullptr; }

  /// Visits the keys at which the entity differs from a new one, in the collection's order and from
  /// the place of `from` if that is given.
  virtual void forEachKey(Entity const&, KeyVisitor const& visit,
                          std::optional<Bytes> from = {}) const = 0;

  /// The entity's own setter or get-or-create, and its deleter.
  virtual void set(Entity&, Bytes key, Bytes content) const = 0;
  virtual void remove(Entity&, Bytes /*key*/) const {}

  char const* const name;
  AttributeId const id;
  Kind const kind;
  /// The payload's length where the header states it, or zero.
  std::uint32_t const fixedLength;

protected:
  constexpr LoggedAttribute(Row const& row, Kind kind, std::uint32_t fixedLength = 0)
      : name(row.name), id(row.id), kind(kind), fixedLength(fixedLength) {}
  ~LoggedAttribute() = default;
};

struct Schema {
  /// The attribute that this identifier sets or, negated, deletes from. Null if there is none.
  LoggedAttribute const* find(AttributeId id) const {
    for (LoggedAttribute const* const attribute : attributes)
      if (id == attribute->id || (id == -attribute->id && attribute->isRemovable()))
        return attribute;
    return nullptr;
  }

  /// The replicated attributes, in the order of their identifiers.
  std::span<LoggedAttribute const* const> attributes;

  Bytes (*encodeArguments)(Entity const&, Encoder&);
  Ptr<Entity::ZetNboAttrLogSa> (*newAdapter)(Zet_BitSet, Entity&, Ptr<Out> const&, PtrInterface*);
};

/// One key of one attribute: the unit that is deferred, and that two changes can contend for.
template <class Text>
struct BasicSlot {
  AttributeId attribute;
  Text key;

  template <class Other>
  bool operator<(BasicSlot<Other> const& other) const {
    return attribute != other.attribute ? attribute < other.attribute : key < other.key;
  }
};
using Slot = BasicSlot<Bytes>;
using StoredSlot = BasicSlot<std::string>;

inline StoredSlot stored(Slot slot) { return {slot.attribute, std::string(slot.key)}; }

} // namespace Zet::NboAttrLog
