// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ConquerPos.h>
#include <Mem/Pages.h>

#include <algorithm>

namespace Glarn {

namespace {

// Sizes, wipes and trims the table of positions in whole pages: with pages of 4096 bytes, 1 to
// 1024 slots take one.
std::uint32_t bytesFor(std::uint32_t count) {
  return Mem::roundUpToWholePage(Mem::multiplyOverflowCheck(count, sizeof(std::uint32_t)));
}

} // namespace

void ConquerPos::grow(std::uint32_t count) {
  if (!region_.resize(bytesFor(count)))
    ORVO_THROW_TO(region_.debugHandler(), Orvo::MemoryResourceException,
                  "ConquerPos::resize() {} unable to allocate memory for {} slots - {}",
                  region_.getFilename(), count, region_.errorText());
}

// Zero minus one wraps to `none`, so a wiped entry reads as having no position.
void ConquerPos::clear() { std::fill_n(entries(), region_.size() / sizeof(std::uint32_t), 0); }

// Comparing the count first keeps a larger one from making the region grow.
void ConquerPos::trim(std::uint32_t count) {
  // If this fails the region merely stays as large as it was.
  if (count < region_.size() / sizeof(std::uint32_t) && bytesFor(count) < region_.size())
    region_.resize(bytesFor(count));
}

} // namespace Glarn
