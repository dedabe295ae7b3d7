// SPDX-License-Identifier: Apache-2.0
#pragma once

// The kinds of attribute that hold a single value, child or function. `Collections.h` has the rest.
//
// A type lists its attributes once, as the `Rows` of a table named `attributes`. A row knows where
// its attribute is stored and which handler announces it, and carries out the operations of its
// kind on an owner. The type's own members, its reflection and its replication all go through the
// rows.

#include <Zet/Reactor.h>
#include <Zet/Rows.h>
#include <Zet/String.h>

#include <array>
#include <bit>
#include <functional>
#include <tuple>
#include <type_traits>

namespace Zet {

class Entity;
class NamedEntity;

/// The flag words of the attribute kinds.
namespace AttributeFlags {
inline constexpr std::uint32_t key = 0x580002ff;
inline constexpr std::uint32_t keyAlias = 0x500000ff;
inline constexpr std::uint32_t value = 0xb80002ff;
inline constexpr std::uint32_t constant = 0x500800ff;
inline constexpr std::uint32_t derived = 0x100000ff;
inline constexpr std::uint32_t alias = 0x300000ff;
inline constexpr std::uint32_t operation = 0x101000ff;
inline constexpr std::uint32_t child = 0xb92002ff;
inline constexpr std::uint32_t instantiatingCollection = 0xb9210200;
inline constexpr std::uint32_t referenceCollection = 0xb82102ff;
inline constexpr std::uint32_t valueCollection = 0xb80102ff;
inline constexpr std::uint32_t derivedCollection = 0x102100ff;
inline constexpr std::uint32_t enumerator = 0x508000ff;
inline constexpr std::uint32_t entityName = 0x180002ff;
inline constexpr std::uint32_t entityParent = 0x382002ff;

/// Set in the kinds whose changes are announced.
inline constexpr std::uint32_t notifying = 0x80000000;
/// Set in the kinds whose owner constructs the object.
inline constexpr std::uint32_t instantiating = 0x01000000;
/// Added to the notifying kinds when their owner is an entity.
inline constexpr std::uint32_t logged = 0x100;
/// Added to an instantiating collection whose key attribute is no constructor argument.
inline constexpr std::uint32_t keyIsNoArgument = 0xff;
} // namespace AttributeFlags

/// Raises the range exception for a text that is too long to replicate, if the owner replicates.
void checkReplicable(Entity const& owner, char const* name, String const& text);
/// The same for a text that names or keys a member of the owner's attribute `name`, which the log
/// carries whole and so allows less.
void checkReplicableName(Entity const& owner, char const* name, String const& text);

/// Checks each of the texts among `values` that would name or key a member, or be an entry.
template <class Owner>
void checkReplicableNames([[maybe_unused]] Owner const& owner, [[maybe_unused]] char const* name,
                          [[maybe_unused]] auto const&... values) {
  if constexpr (std::is_base_of_v<Entity, Owner>) {
    auto const check = [&]<class V>(V const& value) {
      if constexpr (std::is_base_of_v<String, V>)
        checkReplicableName(owner, name, value);
    };
    (check(values), ...);
  }
}

/// The positions of the `count` rows that `picked` marks, in order.
template <std::size_t count, std::size_t size>
constexpr std::array<std::size_t, count> indexesWhere(std::array<bool, size> const& picked) {
  std::array<std::size_t, count> indexes{};
  for (std::size_t row = 0, found = 0; row < size; ++row)
    if (picked[row])
      indexes[found++] = row;
  return indexes;
}

/// What every row holds.
struct Row {
  char const* name;
  AttributeId id;
  std::uint32_t flags;
};

template <class R>
constexpr R withFlags(std::uint32_t flags, R row) {
  row.flags = flags;
  return row;
}

/// Takes apart a pointer to a field, to a member function or to a static function.
template <class F>
struct Signature;
template <class R, class... A, bool nothrow>
struct Signature<R (*)(A...) noexcept(nothrow)> {
  using Result = std::remove_cvref_t<R>;
  using Arguments = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr bool changesOwner = false;
};
template <class T, class Owner>
struct Signature<T Owner::*> : Signature<T (*)()> {};
template <class R, class Owner, class... A, bool nothrow>
struct Signature<R (Owner::*)(A...) const noexcept(nothrow)> : Signature<R (*)(A...)> {};
template <class R, class Owner, class... A, bool nothrow>
struct Signature<R (Owner::*)(A...) noexcept(nothrow)> : Signature<R (*)(A...)> {
  static constexpr bool changesOwner = true;
};

/// Reads or calls any of those three on an owner.
template <class F, class Owner, class... Args>
decltype(auto) invokeOn(F function, Owner& owner, Args const&... args) {
  if constexpr (std::is_member_pointer_v<F>)
    return std::invoke(function, owner, args...);
  else
    return function(args...);
}

template <class Getter>
struct ReadOnly : Row {
  using ValueType = typename Signature<Getter>::Result;

  decltype(auto) get(auto const& owner) const { return invokeOn(getter, owner); }

  Getter getter;
};

/// A constructor argument that the object keeps. A type lists them in its constructor's order.
template <class Getter>
struct Key : ReadOnly<Getter> {
  static constexpr bool isConstructorArgument = true;

  constexpr Key(char const* name, AttributeId id, Getter getter)
      : ReadOnly<Getter>{{name, id, AttributeFlags::key}, getter} {}
};

/// A key under another name.
template <class Getter>
struct KeyAlias : ReadOnly<Getter> {
  constexpr KeyAlias(char const* name, AttributeId id, Getter getter)
      : ReadOnly<Getter>{{name, id, AttributeFlags::keyAlias}, getter} {}
};

/// The same in every object of the type.
template <class Getter>
struct Constant : ReadOnly<Getter> {
  constexpr Constant(char const* name, AttributeId id, Getter getter)
      : ReadOnly<Getter>{{name, id, AttributeFlags::constant}, getter} {}
};

/// Computed on each read.
template <class Getter>
struct Derived : ReadOnly<Getter> {
  constexpr Derived(char const* name, AttributeId id, Getter getter)
      : ReadOnly<Getter>{{name, id, AttributeFlags::derived}, getter} {}
};

/// Another attribute under a second name: reflection reads and writes that one.
template <class Getter, class Setter>
struct Alias : ReadOnly<Getter> {
  using typename ReadOnly<Getter>::ValueType;

  constexpr Alias(char const* name, AttributeId id, Getter getter, Setter setter)
      : ReadOnly<Getter>{{name, id, AttributeFlags::alias}, getter}, setter(setter) {}

  void set(auto& owner, ValueType const& value) const { invokeOn(setter, owner, value); }

  Setter setter;
};

/// A function that reflection can call.
template <class Function>
struct Operation : Row {
  using ValueType = typename Signature<Function>::Result;
  using Arguments = typename Signature<Function>::Arguments;
  using ArgumentNames = std::array<char const*, std::tuple_size_v<Arguments>>;
  static constexpr bool changesOwner = Signature<Function>::changesOwner;

  constexpr Operation(char const* name, AttributeId id, Function function,
                      ArgumentNames argumentNames = {})
      : Row{name, id, AttributeFlags::operation},
        function(function),
        argumentNames(argumentNames) {}

  decltype(auto) call(auto& owner, auto const&... args) const {
    return invokeOn(function, owner, args...);
  }

  Function function;
  ArgumentNames argumentNames;
};

/// Whether two values have the same bits, where that differs from comparing them: -0.0 compares
/// equal to 0.0, and a NaN equals nothing.
template <class T>
bool isSameValue(T const& a, T const& b) {
  if constexpr (std::is_same_v<T, double>)
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  else if constexpr (std::is_same_v<T, float>)
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  else
    return a == b;
}

/// Stands for the reactor type of an attribute that announces nothing.
struct NoReactor {};

/// An attribute that lies in a field of its owner and has a handler, with or without a key.
template <class Owner, class Field, class Typed, class... Parameter>
struct Stored : Row {
  static constexpr bool notifies = !std::is_same_v<Typed, NoReactor>;

  void notify([[maybe_unused]] Owner const& owner, [[maybe_unused]] auto const&... key) const {
    if constexpr (notifies)
      notifyAttribute(owner, id, handler, key...);
  }

  Field Owner::* field;
  void (Typed::*handler)(Parameter...);
};

/// A plain value. A change is a value that does not compare equal, so a NaN is always one.
template <class Owner, class T, class Typed = NoReactor>
struct Value : Stored<Owner, T, Typed> {
  using ValueType = T;

  constexpr Value(char const* name, AttributeId id, T Owner::* field,
                  void (Typed::*handler)() = nullptr)
      : Stored<Owner, T, Typed>{{name, id, AttributeFlags::value}, field, handler} {}

  T const& get(Owner const& owner) const { return owner.*this->field; }

  void set(Owner& owner, T const& value) const {
    if (!this->notifies || !(get(owner) == value))
      store(owner, value);
  }

  /// Sets a value unless it has the same bits. A copy must hold just what its original holds, and
  /// so takes -0.0 where it has 0.0.
  void setExactly(Owner& owner, T const& value) const {
    if (!this->notifies || !isSameValue(get(owner), value))
      store(owner, value);
  }

  /// Adds to a counter, which wraps, and returns the sum.
  T increment(Owner& owner, T const& amount) const {
    T const sum = get(owner) + amount;
    set(owner, sum);
    return sum;
  }

private:
  void store(Owner& owner, T const& value) const {
    // Refused before it is stored: once stored, it could be neither sent nor taken back.
    if constexpr (std::is_same_v<T, String> && std::is_base_of_v<Entity, Owner>) {
      checkReplicable(owner, this->name, value);
      owner.textStoresInc();
    }
    owner.*this->field = value;
    this->notify(owner);
  }
};

template <class R>
concept KeyRow = R::isConstructorArgument;

/// Where a type's constructor arguments stand in its table: the keys, in order.
template <class T>
inline constexpr auto keyIndexes = withRows(T::attributes, []<class... R>(R const&...) {
  return indexesWhere<(std::size_t{KeyRow<R>} + ... + 0)>(
      std::array<bool, sizeof...(R)>{KeyRow<R>...});
});

/// Calls `function` with the rows that stand for a type's constructor arguments: the name of a
/// named entity, then the keys.
template <class T>
constexpr decltype(auto) withConstructorRows(auto const& function) {
  return withRowsAt<keyIndexes<T>>(T::attributes, [&](auto const&... key) -> decltype(auto) {
    if constexpr (std::is_base_of_v<NamedEntity, T>)
      return function(T::nameArgument, key...);
    else
      return function(key...);
  });
}

/// The tuple of arguments from which an object like this one is constructed.
template <class T>
auto constructorArguments(T const& object) {
  return withConstructorRows<T>(
      [&](auto const&... row) { return std::make_tuple(row.get(object)...); });
}

template <class T>
using ConstructorArguments = decltype(constructorArguments(std::declval<T const&>()));

/// Makes an entity known as held by its owner's attribute. Other objects have no parent.
template <class Owner, class Member>
void adopt([[maybe_unused]] Owner& owner, [[maybe_unused]] AttributeId attribute,
           [[maybe_unused]] Member& member) {
  if constexpr (std::is_base_of_v<Entity, Owner> && std::is_base_of_v<Entity, Member>) {
    member.parentAttrIdIs(attribute);
    member.parentIs(&owner);
  }
}

template <class Member>
void orphan([[maybe_unused]] Ptr<Member> const& member) {
  if constexpr (std::is_base_of_v<Entity, Member>) {
    if (member) {
      member->zetLeaveParentLogs();
      member->parentIs(nullptr);
    }
  }
}

/// At most one owned object, made on demand.
template <class Owner, class M, class Typed = NoReactor>
struct Child : Stored<Owner, Ptr<M>, Typed> {
  using Member = M;
  using ValueType = Ptr<M>;

  constexpr Child(char const* name, AttributeId id, Ptr<M> Owner::* field,
                  void (Typed::*handler)() = nullptr)
      : Stored<Owner, Ptr<M>, Typed>{{name, id, AttributeFlags::child}, field, handler} {}

  Ptr<M> const& get(Owner const& owner) const { return owner.*this->field; }

  /// A new child, neither stored nor announced.
  Ptr<M> create(Owner& owner, auto const&... args) const {
    Ptr<M> child = allocateBeside<M>(owner, args...);
    // Refused before it is stored, as a value is: the peer could never learn of it.
    std::apply([&](auto const&... key) { checkReplicableNames(owner, this->name, key...); },
               constructorArguments(*child));
    adopt(owner, this->id, *child);
    return child;
  }

  /// Keeps the child if it was made from these arguments, and otherwise replaces it.
  Ptr<M> getOrCreate(Owner& owner, auto const&... args) const {
    if (get(owner) && constructorArguments(*get(owner)) == std::tie(args...))
      return get(owner);
    // The end of the old child runs handlers, which may release the owner.
    Ptr<Owner> const held(&owner);
    Ptr<M> child = create(owner, args...);
    orphan(std::exchange(owner.*this->field, child));
    this->notify(owner);
    return child;
  }

  Ptr<M> remove(Owner& owner) const {
    Ptr<M> child = std::exchange(owner.*this->field, nullptr);
    if (child) {
      orphan(child);
      this->notify(owner);
    }
    return child;
  }

  void removeOwned(Owner& owner) const { remove(owner); }
};

} // namespace Zet
