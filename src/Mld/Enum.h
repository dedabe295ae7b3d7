// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/Enum.h>

namespace Routing::Mld {

// The text forms of this namespace's enumerations, where argument-dependent lookup finds them.
// NOLINTBEGIN(misc-unused-using-decls)
using Zet::operator<<;
using Zet::sequenceToValue;
using Zet::stringValue;
using Zet::valueToStrep;
// NOLINTEND(misc-unused-using-decls)

} // namespace Routing::Mld
