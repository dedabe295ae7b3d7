// SPDX-License-Identifier: Apache-2.0
#pragma once

// The text form of values. A type takes part by declaring two functions in its own namespace:
//
//   Zet::String valueToStrep(T const&);
//   T sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end, T*);
//
// The reader leaves `at` just after the value, and raises RangeException for a text that is not
// one. Its last argument only selects the type and may be null.

#include <Zet/Exception.h>
#include <Zet/String.h>

#include <cstdint>
#include <string_view>

namespace Zet {

String valueToStrep(bool value);
String valueToStrep(std::int32_t value);
String valueToStrep(std::uint32_t value);
String valueToStrep(std::uint64_t value);
/// The shortest text that reads back as the same number; "inf" and "nan" may carry a sign.
String valueToStrep(double value);
inline String valueToStrep(String const& value) { return value; }

bool sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end, bool*);
std::int32_t sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end,
                             std::int32_t*);
std::uint32_t sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end,
                              std::uint32_t*);
std::uint64_t sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end,
                              std::uint64_t*);
double sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end, double*);
/// A text is written without quotes, so it takes all that is left.
String sequenceToValue(String::IteratorConst& at, String::IteratorConst const& end, String*);

/// Takes the characters up to the next comma, closing bracket or space; there may be none.
std::string_view nextToken(String::IteratorConst& at, String::IteratorConst const& end);

/// Steps over `literal`, or raises RangeException if something else stands there.
void needString(String::IteratorConst& at, String::IteratorConst const& end,
                std::string_view literal);

/// Raises RangeException unless `at` is the end of `text`.
void strepToValueEnd(String const& text, String::IteratorConst at);

/// Raises `error` again with the name of the attribute that was being read.
[[noreturn]] void rethrowFromDeserializeAttr(RangeException const& error,
                                             std::string_view attribute);

/// Reads the value of one attribute; a range error names the attribute.
template <class T>
T deserializeAttr(String::IteratorConst& at, String::IteratorConst const& end,
                  std::string_view attribute) {
  try {
    return sequenceToValue(at, end, static_cast<T*>(nullptr));
  } catch (RangeException const& error) {
    rethrowFromDeserializeAttr(error, attribute);
  }
}

/// Reads a value that must be the whole of `text`.
template <class T>
T strepToValue(String const& text) {
  String::IteratorConst at = text.begin();
  T value = sequenceToValue(at, text.end(), static_cast<T*>(nullptr));
  strepToValueEnd(text, at);
  return value;
}

} // namespace Zet
