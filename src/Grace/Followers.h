// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/System.h>

#include <cstddef>
#include <cstdint>

namespace Grace {

/// The file beside a table's files in which its followers report their reads.
inline constexpr char const* followersFileName = "followers";

/// The layout of the `followers` file: a header in the first cache line, then a line for each
/// follower that reports. A line holds a count of the beginnings and ends of its follower's reads,
/// odd while it is in one; a follower owns a line while it holds a lock on the line's first byte.
namespace Followers {

constexpr std::uint32_t lines = 256;
constexpr std::uint32_t lineBytes = 64;
constexpr std::uint32_t fileBytes = (1 + lines) * lineBytes;

/// Tells a follower whether the counts that follow are those of its table, and laid out as it
/// expects. A file of another layout or generation is not reported in.
struct Header {
  static constexpr std::uint64_t expectedMagic = 0x57464E52414C47; // "GLARNFW"
  static constexpr std::uint32_t expectedVersion = 1;

  std::uint64_t magic;
  std::uint32_t version;
  std::uint32_t ulmo; ///< The restart generation of the table's files.
  std::uint32_t lines;
  std::byte reserved[lineBytes - 20];
};
static_assert(sizeof(Header) == lineBytes);
static_assert(offsetof(Header, magic) == 0);
static_assert(offsetof(Header, version) == 8);
static_assert(offsetof(Header, ulmo) == 12);
static_assert(offsetof(Header, lines) == 16);

/// Where a line, and the byte that its owner locks, begins.
constexpr std::int64_t lineOffset(std::uint32_t line) { return std::int64_t{1 + line} * lineBytes; }

/// The file's lines, mapped for reading and writing; null, with errno set, if they cannot be.
std::byte* map(Orvo::Fd const& file);
void unmap(std::byte* mapping);

/// Whether the file's header names this layout and restart generation, and all of the file's memory
/// is there: to touch a page that is not would be a signal on a full file system. The header is
/// read as the file's contents, not through a mapping, for the same reason.
bool stamped(Orvo::Fd const& file, std::uint32_t ulmo);
/// Writes the header of a new file, which nobody has opened before its table is announced.
void stamp(std::byte* mapping, std::uint32_t ulmo);

inline std::uint64_t& count(std::byte* mapping, std::uint32_t line) {
  return *reinterpret_cast<std::uint64_t*>(mapping + lineOffset(line));
}

/// Whether an open file description other than `fd`'s holds a lock on the line's byte.
bool lockedByOther(int fd, std::uint32_t line);
/// Takes or drops, through `fd`, a shared lock on the line's byte.
bool lock(int fd, std::uint32_t line);
void unlock(int fd, std::uint32_t line);

} // namespace Followers
} // namespace Grace
