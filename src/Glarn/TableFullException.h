// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Exception.h>

namespace Glarn {

/// A new key found no free slot, and the table cannot grow.
class TableFullException : public Orvo::Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Glarn::TableFullException"; }
};

} // namespace Glarn
