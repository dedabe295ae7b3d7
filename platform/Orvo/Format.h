// SPDX-License-Identifier: Apache-2.0
#pragma once

// A type that has a `stringValue()` can be handed to fmt, and so to every log line and error text,
// without further ado.

#include <fmt/core.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace Orvo {

template <class T>
concept HasStringValue = requires(T const& value) {
  { value.stringValue() } -> std::convertible_to<std::string_view>;
};

/// Streams such a type. A namespace opts in with `using Orvo::operator<<;`.
template <HasStringValue T>
std::ostream& operator<<(std::ostream& out, T const& value) {
  return out << std::string_view(value.stringValue());
}

/// The text as one line of printable ASCII, whatever it holds: each control character (below 0x20,
/// and 0x7f), each byte from 0x80 on and the backslash itself are written as escapes such as "\n",
/// "\x9b" and "\\". Nothing in it can end a line or move a terminal's cursor, and the escapes read
/// back as the bytes that they stand for. Text from outside, such as a name, a path or an error's
/// text, passes through this wherever it reaches standard error or a log.
std::string escaped(std::string_view text);

/// Whether the text holds a control character (below 0x20, and 0x7f).
bool hasControls(std::string_view text);

} // namespace Orvo

template <Orvo::HasStringValue T>
struct fmt::formatter<T> : fmt::formatter<fmt::string_view> {
  auto format(T const& value, fmt::format_context& context) const {
    auto const& text = value.stringValue();
    return fmt::formatter<fmt::string_view>::format(std::string_view(text), context);
  }
};
