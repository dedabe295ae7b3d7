#pragma once

#include <Mem/RootPath.h>
#include <Orvo/Debug.h>

#include <cstdint>

namespace SharedMem {

/// The restart generation of a table. It changes when the table is made anew; 0 stands for none.
using UlmoId = std::uint32_t;

/// The file "ulmo", through which a writer announces that its table can be read.
namespace UlmoFile {

/// 0 if the file is missing or damaged.
UlmoId read(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root);

/// Replaces the file in one step. Throws Orvo::InvalidInitializeException if it cannot.
void write(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root, UlmoId id);

/// Whether the file holds `id`; logs if not. A root path that is no owner's has nothing to check.
bool validate(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root, UlmoId id);

} // namespace UlmoFile
} // namespace SharedMem
