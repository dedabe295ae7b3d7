// SPDX-License-Identifier: Apache-2.0
#include <SharedMem/VersionedRef.h>

#include <fmt/core.h>

#include <ostream>

namespace Mem {

// Puts the version first, in hexadecimal: version 26 with value 10 gives "1a:10".
std::string VersionedRef::stringValue() const { return fmt::format("{:x}:{}", version, value); }

std::ostream& operator<<(std::ostream& out, VerU32 const& pair) {
  return out << pair.stringValue() << std::dec;
}

} // namespace Mem
