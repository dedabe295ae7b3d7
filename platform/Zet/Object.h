// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/Entity.h>

#include <algorithm>
#include <string_view>

namespace Zet {

/// A string literal as a template argument.
template <std::size_t size>
struct AttributeName {
  constexpr AttributeName(char const (&literal)[size]) { std::copy_n(literal, size, text); }

  char text[size];
};

/// The names of a type's rows, in order. Made once for each type, since every call that names a
/// row looks it up here.
template <class T>
inline constexpr auto rowNames = withRows(T::attributes, [](auto const&... row) {
  return std::array<std::string_view, sizeof...(row)>{row.name...};
});

/// The base of a type that is described by a table of attributes. `Self` supplies the table and
/// its descriptor, and spells out its public members as calls that name a row:
///
///     class Port final : public Zet::Object<Port, Zet::Entity> {
///     public:
///       class NotifieeConst : public Zet::Reactor<Port> {
///       public:
///         virtual void onEnabled() {}
///       };
///
///       bool enabled() const { return enabled_; }
///       void enabledIs(bool value) { set<"enabled">(value); }
///
///     private:
///       bool enabled_ = false;
///
///     public:
///       static Zet::ZetType const _zetType;
///       static constexpr Zet::Rows attributes{
///           Zet::Value{"enabled", 258, &Port::enabled_, &NotifieeConst::onEnabled},
///       };
///     };
///
/// The row is found at compile time. What each call does is told at the kinds of row, in
/// `Attributes.h` and `Collections.h`. `describe`, in `Reflection.h`, makes the descriptor.
template <class Self, class Base = PtrInterface>
class Object : public Base {
public:
  ZetType const* fwkType() const final { return &Self::_zetType; }

protected:
  Object() = default;
  explicit Object(Name name) : Base(std::move(name)) {}

  template <AttributeName name>
  void set(auto const&... args) {
    row<name>().set(self(), args...);
  }

  template <AttributeName name>
  auto increment(auto amount) {
    return row<name>().increment(self(), amount);
  }

  template <AttributeName name>
  auto getOrCreate(auto const&... args) {
    return row<name>().getOrCreate(self(), args...);
  }

  template <AttributeName name>
  auto create(auto const&... args) {
    return row<name>().create(self(), args...);
  }

  template <AttributeName name>
  auto remove(auto const&... keyOrPosition) {
    return row<name>().remove(self(), keyOrPosition...);
  }

  template <AttributeName name>
  void removeAll() {
    row<name>().removeAll(self());
  }

  template <AttributeName name>
  void notify(auto const& key) {
    row<name>().notify(self(), key);
  }

  void removeOwned() override {
    auto const removeOwnedBy = [&](auto const& row) {
      if constexpr (requires { row.removeOwned(self()); })
        row.removeOwned(self());
    };
    forEachRow(Self::attributes, removeOwnedBy);
    Base::removeOwned();
  }

  void placeMapsIn(Arena& arena) override {
    auto const place = [&](auto const& row) {
      if constexpr (requires { (self().*row.field).placeIn(arena); })
        (self().*row.field).placeIn(arena);
    };
    forEachRow(Self::attributes, place);
    Base::placeMapsIn(arena);
  }

  Self& self() { return static_cast<Self&>(*this); }

  template <AttributeName name>
  static constexpr auto const& row() {
    constexpr std::size_t index = indexOf(name.text);
    static_assert(index < rowNames<Self>.size(), "no row has this name");
    return rowAt<index>(Self::attributes);
  }

private:
  static constexpr std::size_t indexOf(std::string_view name) {
    return std::find(rowNames<Self>.begin(), rowNames<Self>.end(), name) - rowNames<Self>.begin();
  }
};

} // namespace Zet
