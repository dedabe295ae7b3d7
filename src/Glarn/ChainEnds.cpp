// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ChainEnds.h>
#include <Mem/Pages.h>
#include <Orvo/Exception.h>

namespace Glarn {

// Grows the entries' memory to four bytes a bucket, so 4000 for 1000 buckets, and never shrinks
// it: a smaller request changes nothing.
void ChainEnds::reserve(std::uint32_t end) {
  std::uint32_t const bytes = Mem::multiplyOverflowCheck(end, sizeof(std::uint32_t));
  if (region_.size() < bytes && !region_.resize(bytes))
    Orvo::raise<Orvo::MemoryResourceException>(
        "WriterHashMap: no memory for the {} of {} buckets: {}", what_, end, region_.errorText());
}

} // namespace Glarn
