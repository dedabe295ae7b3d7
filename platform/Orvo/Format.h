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

/// The text with each control character (below 0x20, and 0x7f) written as an escape such as "\n" or
/// "\x1b", so that it stays on one line whatever it holds. Every other byte is kept. Text from
/// outside, such as a name or a path, passes through this before it reaches a log.
std::string escapeControls(std::string_view text);
bool hasControls(std::string_view text);

} // namespace Orvo

template <Orvo::HasStringValue T>
struct fmt::formatter<T> : fmt::formatter<fmt::string_view> {
  auto format(T const& value, fmt::format_context& context) const {
    auto const& text = value.stringValue();
    return fmt::formatter<fmt::string_view>::format(std::string_view(text), context);
  }
};
