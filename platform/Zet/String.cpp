// SPDX-License-Identifier: Apache-2.0
#include <Zet/String.h>

#include <ostream>

namespace Zet {

std::ostream& operator<<(std::ostream& out, String const& text) { return out << text.view(); }

} // namespace Zet
