// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Mem {

enum class Mode { readWrite = 0, readOnly = 1 };

/// The system's page size in bytes.
extern std::uint32_t const pageSize_;

/// Both throw Orvo::MemoryResourceException when the result does not fit in 32 bits.
std::uint32_t roundUpToWholePage(std::uint32_t bytes);
std::uint32_t multiplyOverflowCheck(std::uint32_t count, std::uint32_t size);

/// Every call by which a region gets memory from the system or gives it back. A request that fails
/// sets errno and leaves what the caller had as it was.
namespace Pages {

/// The gate is asked before each request for memory, which fails as if there were none when the
/// answer is false. With no gate, the default, only the system refuses.
void gateIs(std::function<bool()> gate);

constexpr int noFile = -1;

std::size_t roundUp(std::size_t bytes);

/// Maps a file from its start, or zeroed private memory for noFile.
void* map(int fd, std::size_t bytes, Mode mode);
void* remap(void* base, std::size_t oldBytes, std::size_t newBytes);
bool unmap(void* base, std::size_t bytes);
/// The advice stays with a mapping that grows or moves. The system is free to ignore it.
void adviseHuge(void* base, std::size_t bytes);

/// Resizes a block of the heap; a null base asks for a new one.
void* reallocate(void* base, std::size_t bytes);

/// Backs a range of a file with memory, lengthening the file if need be. What it holds is kept.
bool reserve(int fd, std::size_t begin, std::size_t end);

/// Frees the memory behind a range of a file, which keeps its length and reads as zero there.
bool punch(int fd, std::size_t begin, std::size_t end);

} // namespace Pages
} // namespace Mem
