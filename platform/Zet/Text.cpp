// SPDX-License-Identifier: Apache-2.0
#include <Zet/Text.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace Zet {
namespace {

using At = String::IteratorConst;

/// The start of what is left, short enough for an error message.
std::string_view excerpt(At at, At end) { return std::string_view(at, end).substr(0, 40); }

template <class Number>
Number readNumber(At& at, At end, std::string_view kind) {
  // The token is taken before it is parsed, so `at` is already past it when an error is raised.
  std::string_view const token = nextToken(at, end);
  Number value{};
  auto const [stop, error] = std::from_chars(token.begin(), token.end(), value);
  // Both tests are needed: for "12x" from_chars reports no error but stops at the x, and only the
  // second test rejects it. An empty token, or 4294967296 read as 32 bits, fails the first.
  if (error != std::errc() || stop != token.end())
    throwRangeException(fmt::format("\"{}\" is not {}", token, kind));
  return value;
}

} // namespace

String valueToStrep(bool value) { return value ? "true" : "false"; }
String valueToStrep(std::int32_t value) { return fmt::to_string(value); }
String valueToStrep(std::uint32_t value) { return fmt::to_string(value); }
String valueToStrep(std::uint64_t value) { return fmt::to_string(value); }
String valueToStrep(double value) { return fmt::to_string(value); }

bool sequenceToValue(At& at, At const& end, bool*) {
  std::string_view const token = nextToken(at, end);
  if (token != "true" && token != "false")
    throwRangeException(fmt::format("\"{}\" is neither true nor false", token));
  return token == "true";
}

std::int32_t sequenceToValue(At& at, At const& end, std::int32_t*) {
  return readNumber<std::int32_t>(at, end, "a 32-bit number");
}

std::uint32_t sequenceToValue(At& at, At const& end, std::uint32_t*) {
  return readNumber<std::uint32_t>(at, end, "an unsigned 32-bit number");
}

std::uint64_t sequenceToValue(At& at, At const& end, std::uint64_t*) {
  return readNumber<std::uint64_t>(at, end, "an unsigned 64-bit number");
}

double sequenceToValue(At& at, At const& end, double*) {
  return readNumber<double>(at, end, "a floating-point number");
}

// Moves `at` to the end and keeps its old position as the start, so commas, brackets and spaces
// become part of the text and nothing can be read after it.
String sequenceToValue(At& at, At const& end, String*) {
  return std::string_view(std::exchange(at, end), end);
}

// Leaves `at` on the delimiter: "12, 3" gives "12" and stops at the comma, which the caller must
// step over, as with needString. Called again without that step, it gives an empty token and does
// not move. With no delimiter left, the token runs to the end.
std::string_view nextToken(At& at, At const& end) {
  constexpr std::string_view delimiters = ",)}] ";
  At const start = at;
  at = std::find_first_of(at, end, delimiters.begin(), delimiters.end());
  return {start, at};
}

// `at` moves only on a match, so after a failure it still marks the text that the message quotes.
void needString(At& at, At const& end, std::string_view literal) {
  if (!std::string_view(at, end).starts_with(literal))
    throwRangeException(fmt::format("expected \"{}\" but found \"{}\"", literal, excerpt(at, end)));
  at += literal.size();
}

// `at` must point into this same `text`, as the check compares addresses. Even a trailing space is
// refused: for "5 " the number reader stops before the space.
void strepToValueEnd(String const& text, At at) {
  if (at != text.end())
    throwRangeException(fmt::format("unexpected \"{}\" after the value", excerpt(at, text.end())));
}

void rethrowFromDeserializeAttr(RangeException const& error, std::string_view attribute) {
  throwRangeException(fmt::format("attribute '{}': {}", attribute, error.what()));
}

} // namespace Zet
