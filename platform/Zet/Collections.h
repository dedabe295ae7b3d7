// SPDX-License-Identifier: Apache-2.0
#pragma once

// The kinds of attribute that hold members by key, in a `HashMap` or an `RbTreeMap`.

#include <Zet/Attributes.h>
#include <Zet/HashMap.h>
#include <Zet/RbTreeMap.h>

namespace Zet {

/// What the stored collections share. An absent key reads as the default value: null, or false.
template <class Owner, class Map, class Typed, class Parameter, bool owns = false>
struct Collection : Stored<Owner, Map, Typed, Parameter> {
  using KeyType = typename Map::Key;
  using ValueType = typename Map::Value;

  constexpr Collection(Row row, Map Owner::* field, void (Typed::*handler)(Parameter))
      : Stored<Owner, Map, Typed, Parameter>{row, field, handler} {}

  Map const& members(Owner const& owner) const { return owner.*this->field; }
  ValueType get(Owner const& owner, KeyType const& key) const { return members(owner)[key]; }

  /// Returns what was removed. The key is a copy, since the caller's may lie in the entry.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  ValueType remove(Owner& owner, KeyType key) const {
    std::optional<ValueType> removed = (owner.*this->field).erase(key);
    if (!removed)
      return {};
    if constexpr (owns)
      orphan(*removed);
    this->notify(owner, key);
    return *std::move(removed);
  }

  ValueType remove(Owner& owner, typename Map::Iterator const& position) const {
    return position ? remove(owner, position.key()) : ValueType{};
  }

  /// One removal and one notification for each member, in iteration order. A handler that raises
  /// stops nothing: the first exception reaches the caller once every member is gone.
  void removeAll(Owner& owner) const {
    Ptr<Owner> const held(&owner);
    FirstException first;
    for (auto const& entry : members(owner)) {
      try {
        remove(owner, entry.first);
      } catch (...) {
        first.keep();
      }
    }
    first.rethrow();
  }

protected:
  /// Adds or changes an entry and announces it, unless it holds this value already. The key is a
  /// copy, since the caller's may lie in the value that is replaced.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  void store(Owner& owner, KeyType key, ValueType const& value) const {
    ValueType const* const current = members(owner).find(key);
    if (current && *current == value)
      return;
    // The end of a replaced object runs handlers, which may release the owner.
    Ptr<Owner> const held(&owner);
    (owner.*this->field).assign(key, value);
    this->notify(owner, key);
  }

  /// Adds an entry unannounced, as `newX` does. One that replaces another value is announced all
  /// the same: without it nobody would learn that the key now stands for something else.
  void insert(Owner& owner, KeyType const& key, ValueType const& value) const {
    // The end of a replaced object runs handlers, which may release the owner.
    Ptr<Owner> const held(&owner);
    std::optional<ValueType> const replaced = (owner.*this->field).assign(key, value);
    if constexpr (owns) {
      if (replaced)
        orphan(*replaced);
      adopt(owner, this->id, *value);
    }
    if (replaced && !(*replaced == value))
      this->notify(owner, key);
  }
};

/// Members that the owner constructs from their key, and owns.
template <class Owner, class Map, class Typed = NoReactor, class Parameter = int>
struct InstantiatingCollection : Collection<Owner, Map, Typed, Parameter, true> {
  using KeyType = typename Map::Key;
  using Member = typename Map::Value::element_type;

  constexpr InstantiatingCollection(char const* name, AttributeId id, Map Owner::* field,
                                    void (Typed::*handler)(Parameter) = nullptr)
      : InstantiatingCollection::Collection({name, id, AttributeFlags::instantiatingCollection},
                                            field, handler) {}

  /// For members whose key goes by another name than their constructor's argument.
  constexpr InstantiatingCollection keyedBy(char const* attribute) const {
    auto row = withFlags(this->flags | AttributeFlags::keyIsNoArgument, *this);
    row.keyAttribute = attribute;
    return row;
  }

  /// A new member in place of any other under the key, announced only if it replaces one.
  Ptr<Member> create(Owner& owner, KeyType const& key) const {
    checkReplicableNames(owner, this->name, key);
    Ptr<Member> member = allocateBeside<Member>(owner, key);
    this->insert(owner, key, member);
    return member;
  }

  Ptr<Member> getOrCreate(Owner& owner, KeyType const& key) const {
    Ptr<Member> member = this->get(owner, key);
    if (!member) {
      member = create(owner, key);
      this->notify(owner, key);
    }
    return member;
  }

  void removeOwned(Owner& owner) const { this->removeAll(owner); }

  char const* keyAttribute = nullptr;
};

[[noreturn]] void throwNullReference(PtrInterface const& owner, char const* attribute);

/// References to const objects that are owned elsewhere, each under its own key or name.
template <class Owner, class Map, class Typed = NoReactor, class Parameter = int>
struct ReferenceCollection : Collection<Owner, Map, Typed, Parameter> {
  using ValueType = typename Map::Value;
  using Member = std::remove_const_t<typename ValueType::element_type>;

  constexpr ReferenceCollection(char const* name, AttributeId id, Map Owner::* field,
                                void (Typed::*handler)(Parameter) = nullptr)
      : ReferenceCollection::Collection({name, id, AttributeFlags::referenceCollection}, field,
                                        handler) {}

  /// As `set`, but announced only if it replaces another object.
  void create(Owner& owner, ValueType const& object) const {
    this->insert(owner, keyOf(owner, object), object);
  }

  void set(Owner& owner, ValueType const& object) const {
    this->store(owner, keyOf(owner, object), object);
  }

private:
  typename Map::Key keyOf(Owner const& owner, ValueType const& object) const {
    if (!object)
      throwNullReference(owner, this->name);
    return std::get<0>(constructorArguments(*object));
  }
};

/// A plain value for each key.
template <class Owner, class Map, class Typed = NoReactor, class Parameter = int>
struct ValueCollection : Collection<Owner, Map, Typed, Parameter> {
  using KeyType = typename Map::Key;
  using ValueType = typename Map::Value;

  constexpr ValueCollection(char const* name, AttributeId id, Map Owner::* field,
                            void (Typed::*handler)(Parameter) = nullptr)
      : ValueCollection::Collection({name, id, AttributeFlags::valueCollection}, field, handler) {}

  /// As `set`, but announced only if it replaces another value.
  void create(Owner& owner, KeyType const& key, ValueType const& value) const {
    checkReplicableNames(owner, this->name, key, value);
    this->insert(owner, key, value);
  }

  /// Where the values are references, a null one removes the entry.
  void set(Owner& owner, KeyType const& key, ValueType const& value) const {
    if constexpr (isPtr<ValueType>) {
      if (!value) {
        this->remove(owner, key);
        return;
      }
    }
    checkReplicableNames(owner, this->name, key, value);
    this->store(owner, key, value);
  }
};

/// A map that is computed on each read.
template <class Getter>
struct DerivedCollection : Row {
  using Map = typename Signature<Getter>::Result;
  using KeyType = typename Map::Key;
  using ValueType = typename Map::Value;

  constexpr DerivedCollection(char const* name, AttributeId id, Getter getter)
      : Row{name, id, AttributeFlags::derivedCollection}, getter(getter) {}

  Map members(auto const& owner) const { return invokeOn(getter, owner); }
  ValueType get(auto const& owner, KeyType const& key) const { return members(owner)[key]; }

  Getter getter;
};

} // namespace Zet
