// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Util.h>

#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace Zet {

/// The framework's text value: any bytes, NUL included, compared and hashed by content.
class String {
public:
  using IteratorConst = char const*;
  using Iterator = char*;

  String() = default;
  String(char const* text) : text_(text) {}
  String(std::string_view text) : text_(text) {}
  String(std::string text) : text_(std::move(text)) {}

  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

  char const* c_str() const { return text_.c_str(); }
  std::string const& str() const { return text_; }
  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }

  IteratorConst begin() const { return text_.data(); }
  IteratorConst end() const { return text_.data() + text_.size(); }
  Iterator begin() { return text_.data(); }
  Iterator end() { return text_.data() + text_.size(); }

  String& operator+=(std::string_view tail) {
    text_ += tail;
    return *this;
  }

  /// The same in every process.
  std::uint32_t hash() const { return Orvo::Util::hash(text_.data(), text_.size()); }

  friend bool operator==(String const&, String const&) = default;
  friend std::strong_ordering operator<=>(String const&, String const&) = default;

  /// Compares with a literal or a standard string without copying it.
  template <std::convertible_to<std::string_view> Text>
    requires(!std::derived_from<Text, String>)
  friend bool operator==(String const& left, Text const& right) {
    return left.view() == std::string_view(right);
  }

private:
  std::string text_;
};

/// The name of an entity. It is a type of its own so that reflection can tell it from a text.
class Name : public String {
public:
  using String::String;
  Name(String text) : String(std::move(text)) {}
};

std::ostream& operator<<(std::ostream& out, String const& text);

} // namespace Zet

template <>
struct std::hash<Zet::String> {
  std::size_t operator()(Zet::String const& text) const { return text.hash(); }
};

template <>
struct std::hash<Zet::Name> : std::hash<Zet::String> {};
