// SPDX-License-Identifier: Apache-2.0
#include <Gmp/FilterMode.h>
#include <Zet/Text.h>

#include <fmt/format.h>

namespace Routing::Gmp::Glarn {

// Writes a filter mode as text and reads it back, comparing each token with the writer's own
// output so that both directions share one spelling.
Zet::String valueToStrep(FilterMode mode) {
  // A value of 7 is written as "exclude" and so reads back as 0.
  return mode == FilterMode::include ? "include" : "exclude";
}

FilterMode sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                           FilterMode*) {
  std::string_view const token = Zet::nextToken(at, end);
  for (FilterMode const mode : {FilterMode::exclude, FilterMode::include})
    if (token == valueToStrep(mode))
      return mode;
  Zet::throwRangeException(fmt::format("\"{}\" is not a filter mode", token));
}

} // namespace Routing::Gmp::Glarn
