// SPDX-License-Identifier: Apache-2.0
#pragma once

// The system log, for the few lines that an operator must find whatever the debug masks say.

#include <string>
#include <string_view>

namespace Orvo::Platform {

/// Sends one line to the system log, with facility local5, priority debug and the process id.
///
/// The host may use the system log itself, so its identity, options and default facility are left
/// as they are: the record goes to the log's socket directly, under the program's name. Line and
/// name are escaped (Orvo::escaped), so that the record stays one record. When the log is missing
/// or full the line is lost; nothing waits for it.
void writeSystemLog(std::string_view line);

/// The socket of the system log, for a host whose log listens elsewhere.
void systemLogPathIs(std::string path);

} // namespace Orvo::Platform
