// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/Debug.h>

#include <cstdint>
#include <string>

namespace SharedMem {

/// The restart generation of a table. It changes when the table is made anew; 0 stands for none.
using UlmoId = std::uint32_t;

/// The file "ulmo", through which a writer announces that its table can be read.
namespace UlmoFile {

/// 0 if the file is missing or damaged.
UlmoId read(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root);

/// Why `read` found no generation, or one that changed while the table's files were opened.
/// Only a refusal to open the file is a failure: a table that is being made is none.
Mem::Absence unreadable(Mem::RootPath const& root, UlmoId before, UlmoId after);

/// Replaces the file in one step. Throws `Orvo::MemoryResourceException` for a want of memory or
/// room, and `Orvo::InvalidInitializeException` for any other failure.
void write(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root, UlmoId id);

/// Whether the file holds `id`; logs if not. A root path that is no owner's has nothing to check.
bool validate(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root, UlmoId id);

} // namespace UlmoFile
} // namespace SharedMem
