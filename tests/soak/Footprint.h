// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace Soak {

/// What this process holds in the kernel.
struct Handles {
  std::size_t descriptors = 0;
  std::size_t mappedFiles = 0; ///< Mappings of the files of tables.
  std::size_t watches = 0;

  static Handles now();
  bool operator==(Handles const&) const = default;
  std::string stringValue() const;
};

/// The bytes that this process has mapped, and those of its heap that are in use.
struct Memory {
  std::size_t mapped = 0;
  std::size_t heap = 0;

  static Memory now();
  std::string stringValue() const;
};

} // namespace Soak
