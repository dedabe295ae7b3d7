// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <SharedMem/SharedMemWrapper.h>
#include <SharedMem/VersionedRef.h>

#include <cstdint>

namespace Glarn {

/// What a reader holds as a file's count while it has mapped only the header. No sound file has it,
/// so the first comparison with the file's count leads to a resize.
inline constexpr Mem::VerU32 unmappedCount{0xFFFFFFFF, 0};

/// A copy of a file's header, and a size of the file that the copy can be judged against.
template <class Header>
struct MeasuredHeader {
  Header header;
  std::uint32_t fileSize;
};

/// The writer lengthens a file before it raises the count and never shortens one. A size taken
/// after the copy is therefore too small for it only if the file is damaged.
template <class Header>
MeasuredHeader<Header> measure(Header const& shared, Mem::SharedMemWrapper const& segment) {
  Header const copy = shared.snapshot();
  return {copy, segment.memSize()};
}

} // namespace Glarn
