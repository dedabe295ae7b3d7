#pragma once

// A type that has a `stringValue()` can be handed to fmt, and so to every log line and error text,
// without further ado.

#include <fmt/core.h>

#include <concepts>
#include <ostream>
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

} // namespace Orvo

template <Orvo::HasStringValue T>
struct fmt::formatter<T> : fmt::formatter<fmt::string_view> {
  auto format(T const& value, fmt::format_context& context) const {
    auto const& text = value.stringValue();
    return fmt::formatter<fmt::string_view>::format(std::string_view(text), context);
  }
};
