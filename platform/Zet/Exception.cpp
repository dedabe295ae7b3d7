// SPDX-License-Identifier: Apache-2.0
#include <Zet/Exception.h>

#include <string>

namespace Zet {

// Throws the framework's errors, copying each text into a `std::string` because the exceptions'
// constructors take no string view.
void throwRangeException(std::string_view text) { throw RangeException(std::string(text)); }

void throwInternalException(std::string_view text) { throw InternalException(std::string(text)); }

void throwNameInUseException(std::string_view text) { throw NameInUseException(std::string(text)); }

} // namespace Zet
