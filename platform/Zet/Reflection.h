// SPDX-License-Identifier: Apache-2.0
#pragma once

// Derives a type's descriptor and hooks from its table of attributes. Only the source file that
// defines the descriptor includes this:
//
//     constinit Zet::ZetType const Port::_zetType = Zet::describe<Port, &portFactory>();
//
// A row offers the operations for which it has members, so a new kind of attribute needs nothing
// here. Besides `Row` and `ValueType`, these are looked for:
//
//     get      get(owner), or get(owner, key) if the row has a `KeyType`
//     set      getOrCreate(owner, arguments of `Member`...), set(owner, value), or
//              set(owner, key, value)
//     delete   remove(owner) or remove(owner, key)
//     call     call(owner, `Arguments`...)
//     the rest members(owner), with size(), version(), contains(key), begin() and iterator(key)

#include <Zet/Entity.h>
#include <Zet/GenericValue.h>

#include <algorithm>

namespace Zet {

namespace GenericIfImpl {

template <class R>
concept CollectionRow = requires { typename R::KeyType; };
template <class R>
concept OperationRow = requires { typename R::Arguments; };
template <class R>
concept InstantiatingRow = requires { typename R::Member; } &&
                           std::same_as<typename R::ValueType, Ptr<typename R::Member>>;
template <class R>
concept NotifyingRow = R::notifies;

template <class T>
concept ObjectType = std::derived_from<T, PtrInterface>;

template <class T>
inline constexpr std::size_t rowCount = decltype(T::attributes)::size;

// The descriptor's rows.

template <class T>
inline constexpr auto constructorParameters =
    withConstructorRows<T>([]<class... R>(R const&... row) {
      return std::array<Parameter, sizeof...(R)>{{{row.name, typeOf<typename R::ValueType>()}...}};
    });

template <class... A>
constexpr auto parametersOf(std::type_identity<std::tuple<A...>>, auto const& names) {
  [[maybe_unused]] std::size_t i = 0;
  return std::array<Parameter, sizeof...(A)>{{{names[i++], typeOf<A>()}...}};
}

template <class T, std::size_t index>
using RowAt = RowTypeAt<decltype(T::attributes), index>;

template <class T, std::size_t index>
inline constexpr auto operationParameters =
    parametersOf(std::type_identity<typename RowAt<T, index>::Arguments>(),
                 rowAt<index>(T::attributes).argumentNames);

/// As the row says, or else the members' first constructor argument.
template <class R>
constexpr char const* keyAttributeOf([[maybe_unused]] R const& row) {
  char const* name = nullptr;
  if constexpr (requires { row.keyAttribute; })
    name = row.keyAttribute;
  if constexpr (requires { typename R::Member; })
    name = name ? name : constructorParameters<typename R::Member>[0].name;
  return name;
}

template <class T, std::size_t index>
constexpr Attribute describeRow() {
  using R = RowAt<T, index>;
  R const& row = rowAt<index>(T::attributes);
  Attribute attribute{.name = row.name,
                      .id = row.id,
                      .owner = &T::_zetType,
                      .valueType = typeOf<typename R::ValueType>(),
                      .flags = row.flags};
  if (std::is_base_of_v<Entity, T> && (row.flags & AttributeFlags::notifying))
    attribute.flags |= AttributeFlags::logged;
  if constexpr (CollectionRow<R>) {
    attribute.keyType = typeOf<typename R::KeyType>();
    attribute.keyAttribute = keyAttributeOf(row);
  }
  if constexpr (InstantiatingRow<R>)
    attribute.arguments = constructorParameters<typename R::Member>;
  else if constexpr (OperationRow<R>)
    attribute.arguments = operationParameters<T, index>;
  return attribute;
}

template <class T, std::size_t... inherited, std::size_t... own>
constexpr auto describeRows(std::index_sequence<inherited...>, std::index_sequence<own...>) {
  return std::array<Attribute, sizeof...(inherited) + sizeof...(own)>{
      describeRow<Entity, inherited>()..., describeRow<T, own>()...};
}

template <class T>
inline constexpr bool derivesFromEntity =
    std::is_base_of_v<Entity, T> && !std::is_same_v<Entity, T>;

template <class T>
inline constexpr auto attributeRows =
    describeRows<T>(std::make_index_sequence<derivesFromEntity<T> ? rowCount<Entity> : 0>(),
                    std::make_index_sequence<rowCount<T>>());

// The operations on one row.

/// A plain value is the caller's own copy, so only an object inherits the const flag.
template <class T>
Generic wrapAttrValue(T const& value, bool isConst) {
  return wrap(value, isPtr<T> && isConst);
}

/// Calls the function with the arguments unwrapped as the types of `Tuple`, and wraps its result.
template <class Tuple>
Generic invokeWith([[maybe_unused]] Arguments const& arguments, [[maybe_unused]] bool isConst,
                   auto const& function) {
  auto const call = [&]<std::size_t... i>(std::index_sequence<i...>) {
    return function(unwrap<std::tuple_element_t<i, Tuple>>(arguments[i])...);
  };
  constexpr std::make_index_sequence<std::tuple_size_v<Tuple>> indices;
  if constexpr (std::is_void_v<decltype(call(indices))>) {
    call(indices);
    return nullptr;
  } else {
    return wrapAttrValue(call(indices), isConst);
  }
}

struct Request {
  template <class R>
  typename R::KeyType key() const {
    unwrapAttrIndex(*op.attribute, index);
    return unwrap<typename R::KeyType>(index);
  }

  template <class R>
  typename R::ValueType value() const {
    unwrapMutatorArgs(*op.attribute, arguments);
    return unwrap<typename R::ValueType>(arguments[0]);
  }

  bool isConst;
  AttributeOp const& op;
  Generic const& index;
  Arguments const& arguments;
};

template <class R, class Owner>
Generic applySet(R const& row, Owner& owner, Request const& request) {
  if constexpr (InstantiatingRow<R>) {
    unwrapMutatorArgs(*request.op.attribute, request.arguments);
    return invokeWith<ConstructorArguments<typename R::Member>>(
        request.arguments, request.isConst,
        [&](auto const&... args) { return row.getOrCreate(owner, args...); });
  } else if constexpr (requires { row.set(owner, request.value<R>()); }) {
    row.set(owner, request.value<R>());
  } else if constexpr (requires { row.set(owner, request.key<R>(), request.value<R>()); }) {
    row.set(owner, request.key<R>(), request.value<R>());
  } else {
    throwOpNotSupportedException(request.op);
  }
  return nullptr;
}

template <class R, class Owner>
Generic applyToRow(R const& row, Owner& owner, Request const& request) {
  switch (request.op.code) {
  case AttributeOp::get:
    return wrapAttrValue(row.get(owner), request.isConst);
  case AttributeOp::set:
    return applySet(row, owner, request);
  case AttributeOp::del:
    if constexpr (requires { row.remove(owner); })
      return wrapAttrValue(row.remove(owner), request.isConst);
    [[fallthrough]];
  default:
    throwOpNotSupportedException(request.op);
  }
}

template <CollectionRow R, class Owner>
Generic applyToRow(R const& row, Owner& owner, Request const& request) {
  switch (request.op.code) {
  case AttributeOp::get:
    return wrapAttrValue(row.get(owner, request.key<R>()), request.isConst);
  case AttributeOp::set:
    return applySet(row, owner, request);
  case AttributeOp::count:
    return wrap(static_cast<std::uint32_t>(row.members(owner).size()));
  case AttributeOp::version:
    return wrap<std::uint32_t>(row.members(owner).version());
  case AttributeOp::contains:
    return wrap<bool>(row.members(owner).contains(request.key<R>()));
  case AttributeOp::del:
    if constexpr (requires { row.remove(owner, request.key<R>()); })
      return wrapAttrValue(row.remove(owner, request.key<R>()), request.isConst);
    [[fallthrough]];
  default:
    throwOpNotSupportedException(request.op);
  }
}

template <OperationRow R, class Owner>
Generic applyToRow(R const& row, Owner& owner, Request const& request) {
  if (request.op.code != AttributeOp::call)
    throwOpNotSupportedException(request.op);
  if (R::changesOwner && request.isConst)
    throwConstException(*request.op.attribute);
  unwrapFunctionArgs(*request.op.attribute, request.arguments);
  return invokeWith<typename R::Arguments>(
      request.arguments, request.isConst,
      [&](auto const&... args) { return row.call(owner, args...); });
}

template <class T>
Generic applyToWhole([[maybe_unused]] T const& value, Request const& request) {
  if constexpr (requires { !value; }) {
    if (request.op.code == AttributeOp::isEmpty)
      return wrap(!value);
  }
  if constexpr (std::equality_comparable<T>) {
    if (request.op.code == AttributeOp::equal)
      return wrap(value == unwrap<T>(request.index));
  }
  if constexpr (requires { value < value; }) {
    if (request.op.code == AttributeOp::less)
      return wrap(value < unwrap<T>(request.index));
  }
  throwOpNotSupportedException(request.op);
}

/// `Members` is a reference, unless the row computes its collection.
template <class Members>
class IteratorOver final : public CollectionIterator {
public:
  IteratorOver(auto const& row, auto const& owner)
      : members_(row.members(owner)), position_(members_.begin()) {}
  IteratorOver(auto const& row, auto const& owner, auto const& key)
      : members_(row.members(owner)), position_(members_.iterator(key)) {}

  /// What stands under the key now, which need not be what stood there when the iterator came.
  /// Once the entry is gone, the iterator still holds what it found. `find` gives a pointer into a
  /// collection in memory, or a copy of what a table holds.
  Generic iterObj(bool isConst) const override {
    if constexpr (requires { members_.find(position_.key()); }) {
      if (auto const current = members_.find(position_.key()))
        return wrapAttrValue(*current, isConst);
    }
    return wrapAttrValue(position_.value(), isConst);
  }
  Generic iterKey() const override { return wrap(position_.key()); }
  bool iterNonnull() const override { return static_cast<bool>(position_); }
  void iterInc() override { ++position_; }

private:
  Members members_;
  decltype(members_.begin()) position_;
};

// The hooks.

template <class T>
T& objectAt(void* address) {
  using Stored = std::conditional_t<ObjectType<T>, PtrInterface, T>;
  return static_cast<T&>(*static_cast<Stored*>(address));
}

/// Calls the visitor with the row of this identifier, and says whether there is one.
template <class T>
bool visitRow(AttributeId id, auto const& visitor) {
  return withRows(T::attributes, [&](auto const&... row) {
    return ((row.id == id && (visitor(row), true)) || ...);
  });
}

template <class T>
Generic genericIfAttributeOp(void* object, bool isConst, AttributeOp const& op,
                             Generic const& index, Arguments const& arguments, bool* notHandled) {
  Request const request{isConst, op, index, arguments};
  if (!op.attribute)
    return applyToWhole(objectAt<T>(object), request);
  Generic result;
  *notHandled = !visitRow<T>(op.attribute->id, [&](auto const& row) {
    result = applyToRow(row, objectAt<T>(object), request);
  });
  return result;
}

/// Both iterator hooks: with a key, and without.
template <class T, class... GenericKey>
std::unique_ptr<CollectionIterator> genericIfIterator(void* object, Attribute const& attribute,
                                                      GenericKey const&... key) {
  std::unique_ptr<CollectionIterator> result;
  visitRow<T>(attribute.id, [&]<class R>([[maybe_unused]] R const& row) {
    if constexpr (CollectionRow<R>) {
      T const& owner = objectAt<T>(object);
      (unwrapAttrIndex(attribute, key), ...);
      result = std::make_unique<IteratorOver<decltype(row.members(owner))>>(
          row, owner, unwrap<typename R::KeyType>(key)...);
    }
  });
  return result;
}

template <class T, auto make>
Generic genericIfFromCtorArgs(Arguments const& arguments, bool isConst) {
  unwrapConstructorArgs(T::_zetType, arguments);
  auto const construct = [&]<std::size_t... i>(std::index_sequence<i...>) {
    return make(unwrap<std::tuple_element_t<i, ConstructorArguments<T>>>(arguments[i])...);
  };
  return wrap(construct(std::make_index_sequence<constructorParameters<T>.size()>()), isConst);
}

template <class T>
inline constexpr auto makeRecord = [](auto const&... args) { return T(args...); };

constexpr bool areDistinct(std::span<Attribute const> rows) {
  return std::ranges::all_of(rows, [&](Attribute const& row) {
    return std::ranges::count(rows, row.id, &Attribute::id) == 1 &&
           std::ranges::count(rows, std::string_view(row.name), &Attribute::name) == 1;
  });
}

template <class T, class... R>
constexpr ZetType withAttributes(ZetType type, Rows<R...> const&) {
  static_assert(areDistinct(attributeRows<T>), "two rows share an identifier or a name");
  type.attributes = attributeRows<T>;
  type.constructorArguments = constructorParameters<T>;
  type.genericIfAttributeOp = &genericIfAttributeOp<T>;
  if constexpr ((CollectionRow<R> || ...)) {
    type.genericIfIterator = &genericIfIterator<T>;
    type.genericIfIteratorKey = &genericIfIterator<T, Generic>;
  }
  if constexpr ((NotifyingRow<R> || ...))
    type.genericIfNotifiee = &GenericReactor::newNotifiee;
  return type;
}

} // namespace GenericIfImpl

/// The descriptor of an object type. With a factory, a host can construct the type by name.
template <GenericIfImpl::ObjectType T, auto factory = nullptr>
constexpr ZetType describe() {
  ZetType type{
      .name = typeName<T>,
      .size = sizeof(T),
      .base = GenericIfImpl::derivesFromEntity<T> ? &Entity::_zetType : &PtrInterface::_zetType,
      .flags = std::is_base_of_v<Entity, T> ? TypeFlags::entity : TypeFlags::localObject,
      .FromPtrInterface = &GenericIfImpl::wrapObject,
      .FromStrRep = &GenericIfImpl::parseObject,
  };
  if constexpr (!std::is_null_pointer_v<decltype(factory)>)
    type.genericIfFromCtorArgs = &GenericIfImpl::genericIfFromCtorArgs<T, factory>;
  if constexpr (requires {
                  requires !std::is_same_v<typename T::ZetNboAttrLogSa, Entity::ZetNboAttrLogSa>;
                }) {
    T::ZetNboAttrLogSa::addHooks(type);
  }
  return GenericIfImpl::withAttributes<T>(type, T::attributes);
}

/// The descriptor of a named entity that a directory can create.
template <std::derived_from<NamedEntity> T, auto factory>
constexpr ZetType describeRoot() {
  ZetType type = describe<T, factory>();
  type.newEntityForDir = [](Name const& name, Dir*) -> Ptr<Entity> { return factory(name); };
  return type;
}

/// The descriptor of a record: a value type with attributes, constructed from its keys.
template <class T>
constexpr ZetType describeRecord() {
  ZetType type = GenericIfImpl::describeValue<T>();
  type.genericIfFromCtorArgs =
      &GenericIfImpl::genericIfFromCtorArgs<T, GenericIfImpl::makeRecord<T>>;
  return GenericIfImpl::withAttributes<T>(type, T::attributes);
}

} // namespace Zet
