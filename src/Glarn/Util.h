// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/Debug.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Glarn::Util {

/// Whether a table file is still in its place and at least `size` bytes long; logs if not. The name
/// of a local region always passes.
bool validateFile(Orvo::Platform::DebugHandler& handler, std::string const& filename,
                  std::uint32_t size);

/// Leaves the marker that asks the writer to check its table. A failure is only logged.
void writeCorruptionFile(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root,
                         std::string const& reason);

/// Tells that a table was written by another version of the library: what its files hold and what
/// the caller reads, at level 0 under the caller's origin and in the corruption marker. A reader
/// tries again whenever the writer announces the table and at every remount timeout, so this tells
/// it once for each writer of each table, and neither the log nor the writer's check of the marker
/// repeats without end.
void reportOtherFormat(Orvo::Platform::DebugHandler& handler, Orvo::Origin const& origin,
                       std::string_view caller, Mem::RootPath const& root, std::uint32_t writer,
                       std::string_view found, std::string_view wanted);

/// The name of a map's debug handler.
std::string traceHandleName(std::string const& mapName, std::string const& prefix);

} // namespace Glarn::Util
