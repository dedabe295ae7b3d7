// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/String.h>

#include <cstdint>

namespace Routing::Gmp::Glarn {

/// Whether the sources of a membership are the wanted or the unwanted ones. Every value but
/// `include` counts as `exclude`.
enum class FilterMode : std::uint32_t { exclude = 0, include = 1 };

Zet::String valueToStrep(FilterMode mode);
FilterMode sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                           FilterMode*);

} // namespace Routing::Gmp::Glarn
