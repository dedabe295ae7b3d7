// SPDX-License-Identifier: Apache-2.0
#pragma once

// Derives a type's `Schema` from its table. Every stored row of the table replicates.

#include <Zet/NboAttrLog/Schema.h>

#include <array>
#include <tuple>

namespace Zet::NboAttrLog {

/// Reads the constructor arguments of a `T`.
template <class T>
ConstructorArguments<T> nextArguments(Decoder& in) {
  ConstructorArguments<T> arguments;
  std::apply([&](auto&... argument) { ((in >> argument), ...); }, arguments);
  return arguments;
}

template <class T>
Ptr<Entity> newEntityForAttrLog(Decoder& in) {
  return std::apply([](auto const&... argument) { return allocate<T>(argument...); },
                    nextArguments<T>(in));
}

/// A `T` as it was constructed. One serves for all: no initial value depends on the arguments.
template <class T>
T const& unchanged(T const& like) {
  // Never destroyed, since a static connection still writes at exit.
  static T const* const entity = new T(std::make_from_tuple<T>(constructorArguments(like)));
  return *entity;
}

template <class T>
Bytes encodeArguments(Entity const& entity, Encoder& out) {
  std::apply([&](auto const&... argument) { ((out << argument), ...); },
             constructorArguments(static_cast<T const&>(entity)));
  return out.bytes();
}

/// What the kinds of attribute share: a row of the table of `T`.
template <class T, class R>
class RowAttribute : public LoggedAttribute {
  static_assert(R::notifies, "without a handler a change is not announced, and so never sent");

protected:
  constexpr RowAttribute(R const& row, Kind kind, std::uint32_t fixedLength = 0)
      : LoggedAttribute(row, kind, fixedLength), row_(row) {}

  static T& owner(Entity& entity) { return static_cast<T&>(entity); }
  static T const& owner(Entity const& entity) { return static_cast<T const&>(entity); }

  template <class V>
  static V decode(Bytes bytes) {
    return Decoder(bytes).next<V>();
  }

  template <class V>
  static Bytes take(Decoder& in) {
    std::size_t const start = in.position();
    in.next<V>();
    return in.since(start);
  }

  R row_;
};

template <class T, class R>
class ValueAttribute final : public RowAttribute<T, R> {
  using V = typename R::ValueType;
  using Kind = LoggedAttribute::Kind;
  static constexpr bool isString = std::is_same_v<V, String>;

public:
  constexpr explicit ValueAttribute(R const& row)
      : RowAttribute<T, R>(row, isString ? Kind::string : Kind::value,
                           std::is_integral_v<V> ? sizeof(V) : 0) {}

  Bytes takeContent(Decoder& in) const override { return this->template take<V>(in); }

  std::optional<Bytes> content(Entity const& entity, Bytes, Encoder& out) const override {
    if constexpr (isString)
      return get(entity).view();
    else
      return (out << get(entity)).bytes();
  }

  void forEachKey(Entity const& entity, LoggedAttribute::KeyVisitor const& visit,
                  std::optional<Bytes>) const override {
    if (!isSameValue(get(entity), get(unchanged(this->owner(entity)))))
      visit({});
  }

  void set(Entity& entity, Bytes, Bytes content) const override {
    if constexpr (isString)
      this->row_.set(this->owner(entity), content);
    else
      this->row_.setExactly(this->owner(entity), this->template decode<V>(content));
  }

private:
  V const& get(Entity const& entity) const { return this->row_.get(this->owner(entity)); }
};

template <class T, class R>
class ChildAttribute final : public RowAttribute<T, R> {
  using Member = typename R::Member;

public:
  constexpr explicit ChildAttribute(R const& row)
      : RowAttribute<T, R>(row, LoggedAttribute::Kind::child) {}

  Bytes takeContent(Decoder& in) const override {
    std::size_t const start = in.position();
    nextArguments<Member>(in);
    return in.since(start);
  }

  Entity* child(Entity const& entity, Bytes) const override {
    return this->row_.get(this->owner(entity)).get();
  }

  void forEachKey(Entity const& entity, LoggedAttribute::KeyVisitor const& visit,
                  std::optional<Bytes>) const override {
    if (child(entity, {}))
      visit({});
  }

  void set(Entity& entity, Bytes, Bytes content) const override {
    Decoder in(content);
    std::apply(
        [&](auto const&... argument) { this->row_.getOrCreate(this->owner(entity), argument...); },
        nextArguments<Member>(in));
  }

  void remove(Entity& entity, Bytes) const override { this->row_.remove(this->owner(entity)); }
};

template <class T, class R>
class CollectionAttribute : public RowAttribute<T, R> {
  using K = typename R::KeyType;

public:
  Bytes takeKey(Decoder& in) const final { return this->template take<K>(in); }

  Bytes encodeKey(void const* key, Encoder& out) const final {
    return (out << *static_cast<K const*>(key)).bytes();
  }

  void forEachKey(Entity const& entity, LoggedAttribute::KeyVisitor const& visit,
                  std::optional<Bytes> from) const final {
    auto const& map = this->row_.members(this->owner(entity));
    for (auto at = from ? map.lowerBound(decodeKey(*from)) : map.begin(); at; ++at) {
      KeyEncoder key;
      if (!visit(encodeKey(&at.key(), key)))
        return;
    }
  }

  void remove(Entity& entity, Bytes key) const final {
    this->row_.remove(this->owner(entity), decodeKey(key));
  }

protected:
  using RowAttribute<T, R>::RowAttribute;

  static K decodeKey(Bytes key) { return Decoder(key).next<K>(); }

  auto const* find(Entity const& entity, Bytes key) const {
    return this->row_.members(this->owner(entity)).find(decodeKey(key));
  }
};

template <class T, class R>
class MembersAttribute final : public CollectionAttribute<T, R> {
public:
  constexpr explicit MembersAttribute(R const& row)
      : CollectionAttribute<T, R>(row, LoggedAttribute::Kind::members) {}

  Entity* child(Entity const& entity, Bytes key) const override {
    auto const* const member = this->find(entity, key);
    return member ? member->get() : nullptr;
  }

  void set(Entity& entity, Bytes key, Bytes) const override {
    this->row_.getOrCreate(this->owner(entity), this->decodeKey(key));
  }
};

template <class T, class R>
class EntriesAttribute final : public CollectionAttribute<T, R> {
  using V = typename R::ValueType;

public:
  constexpr explicit EntriesAttribute(R const& row)
      : CollectionAttribute<T, R>(row, LoggedAttribute::Kind::entries) {}

  Bytes takeContent(Decoder& in) const override { return this->template take<V>(in); }

  std::optional<Bytes> content(Entity const& entity, Bytes key, Encoder& out) const override {
    V const* const value = this->find(entity, key);
    return value ? std::optional((out << *value).bytes()) : std::nullopt;
  }

  void set(Entity& entity, Bytes key, Bytes content) const override {
    this->row_.set(this->owner(entity), this->decodeKey(key), this->template decode<V>(content));
  }
};

// A tuple of the row's attribute, or an empty one for a row that stores nothing that can change.

template <class T, class... P>
constexpr auto replicated(Value<T, P...> const& row) {
  return std::tuple(ValueAttribute<T, Value<T, P...>>(row));
}

template <class T, class... P>
constexpr auto replicated(Child<T, P...> const& row) {
  return std::tuple(ChildAttribute<T, Child<T, P...>>(row));
}

template <class T, class... P>
constexpr auto replicated(InstantiatingCollection<T, P...> const& row) {
  return std::tuple(MembersAttribute<T, InstantiatingCollection<T, P...>>(row));
}

template <class T, class... P>
constexpr auto replicated(ValueCollection<T, P...> const& row) {
  return std::tuple(EntriesAttribute<T, ValueCollection<T, P...>>(row));
}

template <class Getter>
constexpr std::tuple<> replicated(ReadOnly<Getter> const&) {
  return {};
}

template <class T>
inline constexpr auto replicatedAttributes =
    withRows(T::attributes, [](auto const&... row) { return std::tuple_cat(replicated(row)...); });

/// For `Schema::attributes`.
template <class T>
inline constexpr auto attributeList = std::apply(
    [](auto const&... attribute) {
      return std::array<LoggedAttribute const*, sizeof...(attribute)>{&attribute...};
    },
    replicatedAttributes<T>);

} // namespace Zet::NboAttrLog
