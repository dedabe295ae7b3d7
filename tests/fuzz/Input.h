// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace Fuzzing {

/// A fuzzer's bytes, read from the front as a series of choices. Past their end every choice is 0,
/// so any bytes at all make a whole scenario.
class Input {
public:
  explicit Input(std::string_view bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }

  /// So many bytes, or all that are left.
  std::string_view take(std::size_t count = std::string_view::npos) {
    std::string_view const taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  template <class T = std::uint8_t>
  T next() {
    T value{};
    take(sizeof value).copy(reinterpret_cast<char*>(&value), sizeof value);
    return value;
  }

  /// One of at most 256 alternatives.
  unsigned below(std::size_t limit) { return next() % std::max<std::size_t>(limit, 1); }
  bool flag() { return below(2) != 0; }

  /// A value that is listed twice comes twice as often.
  template <class T>
  T oneOf(std::initializer_list<T> values) {
    return values.begin()[below(values.size())];
  }

  /// For an enumeration that ends in `count`.
  template <class Enum>
  Enum pick() {
    return static_cast<Enum>(below(static_cast<std::size_t>(Enum::count)));
  }

  /// Calls `step` while there are bytes, but not so often that a run becomes slow.
  void repeat(unsigned most, auto const& step) {
    for (; most > 0 && !empty(); --most)
      step();
  }

private:
  std::string_view rest_;
};

} // namespace Fuzzing
