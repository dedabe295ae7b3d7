// SPDX-License-Identifier: Apache-2.0
#pragma once

// Holders: a value with its name, so that one description of a row serves both formats. Text takes
// the values as the arguments of a printf format; JSON takes names and values as members.

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>

namespace cliprint {

class AttrInfo {
public:
  AttrInfo(AttrInfo const&) = delete;
  AttrInfo& operator=(AttrInfo const&) = delete;

  char const* name() const { return name_; }

  /// A key names a dictionary entry, so JSON does not repeat it among the entry's members.
  bool key() const { return key_; }
  void keyIs(bool key) { key_ = key; }

protected:
  /// The name is not copied.
  explicit AttrInfo(char const* name) : name_(name) {}
  ~AttrInfo() = default;

private:
  char const* name_;
  bool key_ = false;
};

/// A holder of any kind, as the printer sees it.
class Attr32Info : public AttrInfo {
public:
  using Word = std::variant<std::uint32_t, double, std::string_view>;

  Word const& getArg() const { return word_; }

protected:
  Attr32Info(char const* name, Word word) : AttrInfo(name), word_(word) {}
  ~Attr32Info() = default;

  Word word_;
};

/// A count.
class IntAttrInfo final : public Attr32Info {
public:
  IntAttrInfo(char const* name, std::uint32_t value) : Attr32Info(name, value) {}
  void setValue(std::uint32_t value) { word_ = value; }
};

/// Keeps a double: a float would put a wall-clock time out by up to a minute.
class FloatAttrInfo final : public Attr32Info {
public:
  FloatAttrInfo(char const* name, double value) : Attr32Info(name, value) {}
  void setValue(double value) { word_ = value; }
};

/// Refers to a constant C string, which the caller keeps alive, and copies any other text. A copy
/// of up to 99 characters needs no heap.
class StringAttrInfo final : public Attr32Info {
public:
  template <class Text>
  StringAttrInfo(char const* name, Text&& text) : Attr32Info(name, std::string_view()) {
    setValue(std::forward<Text>(text));
  }

  void setValue(char const* text) { word_ = std::string_view(text); }
  void setValue(char* text) { setValue(text, std::strlen(text)); }
  void setValue(std::string_view text) { setValue(text.data(), text.size()); }
  void setValue(char const* text, std::size_t length) {
    copy_.assign(text, text + length);
    word_ = std::string_view(copy_.data(), length);
  }

private:
  boost::container::small_vector<char, 100> copy_;
};

} // namespace cliprint
