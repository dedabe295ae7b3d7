// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>

#include <string>

namespace Glarn {

/// The directory of the table of a given name. `owner` is true for a shared table's writer only.
class RootPath : public Mem::RootPath {
public:
  using Mem::RootPath::RootPath;

  std::string const& glarnName() const { return name(); }
  char const* socknamePrefix() const override { return "glarn"; }
};

} // namespace Glarn
