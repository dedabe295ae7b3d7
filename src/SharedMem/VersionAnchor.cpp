// SPDX-License-Identifier: Apache-2.0
#include <Mem/Atomics.h>
#include <Orvo/Debug.h>
#include <SharedMem/VersionAnchor.h>

namespace Mem {

// Compares the remembered version with the word now in the region, and lets an anchor follow the
// region when it moves.
void VersionAnchor::validate() const {
  if (cache_.offset == CacheVersionAnchor::defaultOffset) {
    ORVO_FAIL_TO(Orvo::defaultDebugHandler(), "VersionAnchor::validate() should not be called on a "
                                              "default-constructed VersionAnchor");
  }
  // Tested before the load, so that a word that is gone is never read.
  if (cache_.offset == CacheVersionAnchor::invalidOffset ||
      Atomics::load32(reinterpret_cast<std::uint32_t const*>(base_ + cache_.offset)) !=
          cache_.version)
    throw VersionMismatchException();
}

void VersionAnchor::rebase(void const* base, std::size_t size) {
  // Without this, the large default offset would be taken for a lost word.
  if (cache_.offset == CacheVersionAnchor::defaultOffset)
    return;
  base_ = static_cast<std::byte const*>(base);
  if (cache_.offset >= size)
    cache_.offset = CacheVersionAnchor::invalidOffset;
}

} // namespace Mem
