// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ShadowHashMap.h>

#include <fmt/format.h>

namespace Glarn {
namespace {

constexpr std::uint32_t leastBuckets = 2;

/// The buckets of an index that has none of its own, which spares every lookup a test for null.
ShadowLink* noBuckets[leastBuckets] = {};

/// Makes `link` point at `slot`, which may be null, and the slot back at it.
void point(ShadowLink*& link, ShadowLink* slot) {
  link = slot;
  if (slot != nullptr)
    slot->previous = &link;
}

} // namespace

ShadowChains::ShadowChains(Orvo::Platform::DebugHandler& handler, ReaderCounters& counters,
                           SlotCounters& slotCounters)
    : Debuggable(handler),
      counters_(counters),
      slotCounters_(slotCounters),
      buckets_(noBuckets),
      bucketsMem_(handler) {
  bucketsMem_.preferHugePages();
  counters_.members = 0;
}

bool ShadowChains::initialize() {
  release();
  auto* const buckets = bucketsMem_.attachAs<ShadowLink*>(numBuckets_);
  if (buckets == nullptr) {
    ORVO_TRACE(0, "ShadowHashMap::initialize() cannot make {} buckets: {}", numBuckets_,
               bucketsMem_.errorText());
    return false;
  }
  buckets_ = buckets;
  return true;
}

void ShadowChains::release() {
  bucketsMem_.detach();
  buckets_ = noBuckets;
  bucketFactor_ = 1;
  numBuckets_ = leastBuckets;
  counters_.members = 0;
  slotCounters_.clear();
}

void ShadowChains::insert(ShadowLink** link, std::uint32_t slotIndex, ShadowLink& slot) {
  if (*link != nullptr)
    ORVO_TRACE(8, "ShadowHashMap::write() value inserted");
  else if (link == headOf(slot.rhash))
    ORVO_TRACE(8, "ShadowHashMap::write() value inserted in fresh bucket");
  else
    ORVO_TRACE(8, "ShadowHashMap::write() add slot to end of chain");
  point(slot.next, *link);
  point(*link, &slot);
  slotCounters_.add(slotIndex);
  ++counters_.members;
}

void ShadowChains::replace(std::uint32_t oldIndex, ShadowLink& old, std::uint32_t slotIndex,
                           ShadowLink& slot) {
  point(slot.next, old.next);
  point(*old.previous, &slot);
  old.previous = nullptr;
  old.next = nullptr;
  old.unreported = false;
  slotCounters_.remove(oldIndex);
  slotCounters_.add(slotIndex);
  ++counters_.indexMoves;
  ORVO_TRACE(8, "ShadowHashMap::write() value updated");
}

void ShadowChains::unlink(std::uint32_t slotIndex, ShadowLink& slot) {
  point(*slot.previous, slot.next);
  slot.previous = nullptr;
  slot.next = nullptr;
  slot.unreported = false;
  slotCounters_.remove(slotIndex);
  --counters_.members;
}

// A lookup misses the cache at every slot that it passes in a chain, so the chains are kept short:
// a member for every two buckets at most.
bool ShadowChains::growForInsertion() {
  if (counters_.members < numBuckets_ / 2)
    return false;
  grow();
  return true;
}

void ShadowChains::shrinkForRemoval() {
  if (counters_.members - 1 <= numBuckets_ / 8 && numBuckets_ > leastBuckets)
    shrink();
}

void ShadowChains::grow() {
  std::uint32_t const count = numBuckets_;
  ORVO_TRACE(2, "ShadowHashMap::grow() buckets growing from:{} to:{}", count, 2 * count);
  void* const base = bucketsMem_.resize(Mem::multiplyOverflowCheck(2 * count, sizeof(ShadowLink*)));
  if (base == nullptr)
    Orvo::raise<Orvo::MemoryResourceException>(
        "ShadowHashMap::grow() failed to resize {} from {} to {} buckets : {}",
        bucketsMem_.getFilename(), count, 2 * count, bucketsMem_.errorText());
  if (base != static_cast<void*>(buckets_))
    ORVO_TRACE(2, "ShadowHashMap::grow() base address moved from 0x{} to 0x{}", fmt::ptr(buckets_),
               base);
  buckets_ = static_cast<ShadowLink**>(base);
  numBuckets_ = 2 * count;
  ++bucketFactor_;
  // From the top down, so that no old head is overwritten before it has been read.
  for (std::uint32_t bucket = count; bucket-- > 0;)
    splitBucket(bucket);
  ++counters_.indexGrows;
}

void ShadowChains::splitBucket(std::uint32_t bucket) {
  std::uint32_t const lower = 2 * bucket;
  std::uint32_t const upper = lower + 1;
  point(buckets_[lower], buckets_[bucket]);
  ShadowLink** cut = &buckets_[lower];
  while (*cut != nullptr && bucketOf((*cut)->rhash) == lower)
    cut = &(*cut)->next;
  if (*cut != nullptr)
    ORVO_TRACE(8, "ShadowHashMap::grow() splitting bucket {} to buckets {} and {}", bucket, lower,
               upper);
  point(buckets_[upper], *cut);
  *cut = nullptr;
}

void ShadowChains::shrink() {
  std::uint32_t const count = numBuckets_;
  for (std::uint32_t lower = 0; lower < count; lower += 2) {
    ShadowLink* const upperChain = buckets_[lower + 1];
    ShadowLink** end = &buckets_[lower / 2];
    point(*end, buckets_[lower]);
    while (*end != nullptr)
      end = &(*end)->next;
    point(*end, upperChain);
  }
  // The chains are merged by now, so the new count holds even if the memory cannot be given back.
  numBuckets_ = count / 2;
  --bucketFactor_;
  void* const base =
      bucketsMem_.resize(Mem::multiplyOverflowCheck(numBuckets_, sizeof(ShadowLink*)));
  if (base == nullptr)
    Orvo::raise<Orvo::MemoryResourceException>(
        "ShadowHashMap::shrink() failed to resize {} from {} to {} buckets : {}",
        bucketsMem_.getFilename(), count, numBuckets_, bucketsMem_.errorText());
  ++counters_.indexShrinks;
  ORVO_TRACE(2, "ShadowHashMap::shrink() shrunk to numBuckets_:{} bucketFactor_:{}", numBuckets_,
             bucketFactor_);
  if (base == static_cast<void*>(buckets_))
    return;
  ORVO_TRACE(2, "ShadowHashMap::shrink() base address moved from 0x{} to 0x{}", fmt::ptr(buckets_),
             base);
  buckets_ = static_cast<ShadowLink**>(base);
  for (std::uint32_t bucket = 0; bucket < numBuckets_; ++bucket)
    point(buckets_[bucket], buckets_[bucket]);
}

void ShadowChains::patch(std::ptrdiff_t delta) {
  ORVO_TRACE(5, "ShadowHashMap::patch() address offset is {}", delta);
  for (std::uint32_t bucket = 0; bucket < numBuckets_; ++bucket) {
    if (buckets_[bucket] != nullptr)
      ORVO_TRACE(9, "ShadowHashMap::patch() Patching slots in bucket {}", bucket);
    for (ShadowLink** link = &buckets_[bucket]; *link != nullptr; link = &(*link)->next) {
      // The old array is gone, so only integers can carry an address from it to the new one.
      std::uintptr_t const address = reinterpret_cast<std::uintptr_t>(*link) + delta;
      point(*link, reinterpret_cast<ShadowLink*>(address)); // NOLINT(performance-no-int-to-ptr)
    }
  }
  ++counters_.indexRebases;
}

} // namespace Glarn
