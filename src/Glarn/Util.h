#pragma once

#include <Mem/RootPath.h>
#include <Orvo/Debug.h>

#include <cstdint>
#include <string>

namespace Glarn::Util {

/// Whether a table file is still in its place and at least `size` bytes long; logs if not. The name
/// of a local region always passes.
bool validateFile(Orvo::Platform::DebugHandler& handler, std::string const& filename,
                  std::uint32_t size);

/// Leaves the marker that asks the writer to check its table. A failure is only logged.
void writeCorruptionFile(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root,
                         std::string const& reason);

/// The name of a map's debug handler.
std::string traceHandleName(std::string const& mapName, std::string const& prefix);

} // namespace Glarn::Util
