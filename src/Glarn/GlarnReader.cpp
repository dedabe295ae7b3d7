#include <Glarn/GlarnReader.h>
#include <Glarn/Util.h>

namespace Glarn {

GlarnReaderCore::GlarnReaderCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
                                 std::uint32_t slotSize)
    : Debuggable(handler),
      rootPath_(handler, name, false),
      bucketTable_(handler, rootPath_, counters_),
      slotTable_(handler, rootPath_, slotSize, counters_) {}

void GlarnReaderCore::requireAtomics() const {
  if (!Mem::Atomics::checkCpuSupport())
    ORVO_THROW(Orvo::InvalidInitializeException, "Hardware does not support Atomics");
}

bool GlarnReaderCore::attachFiles() {
  if (!attachHeaders() || !validateHeaders()) {
    // Files that failed their checks must not be read by a lookup that comes anyway.
    bucketTable_.detach();
    slotTable_.detach();
    return false;
  }
  ORVO_TRACE(1, "GlarnReader::initialize() success {} capacity: {} ulmoId: {}", rootPath_,
             slotTable_.capacity(), ulmoId_);
  return true;
}

bool GlarnReaderCore::attachHeaders() {
  // Files that were opened across a change of generation may be of either.
  SharedMem::UlmoId const before = SharedMem::UlmoFile::read(debugHandler(), rootPath_);
  if (!bucketTable_.attach()) {
    ORVO_TRACE(0, "GlarnReader::initialize() failed to attach to buckets");
    return false;
  }
  if (!slotTable_.attach()) {
    ORVO_TRACE(0, "GlarnReader::initialize() failed to attach to slots");
    return false;
  }
  ulmoId_ = SharedMem::UlmoFile::read(debugHandler(), rootPath_);
  if (ulmoId_ == 0 || ulmoId_ != before) {
    ORVO_TRACE(0, "GlarnReader::initialize() failed to read ulmo file");
    return false;
  }
  return true;
}

bool GlarnReaderCore::validateHeaders() const {
  std::string reason;
  if (!bucketTable_.validate(ulmoId_, reason))
    ORVO_TRACE(0, "GlarnReader::initialize() failed to validate buckets");
  else if (!slotTable_.validate(ulmoId_, reason))
    ORVO_TRACE(0, "GlarnReader::initialize() failed to validate slots");
  else
    return true;
  Util::writeCorruptionFile(debugHandler(), rootPath_, reason);
  return false;
}

void GlarnReaderCore::detachFiles() {
  bucketTable_.detach();
  slotTable_.detach();
  ORVO_TRACE(1, "GlarnReader::detach() {} detached", rootPath_);
}

void GlarnReaderCore::verifyResizingBucket(std::uint32_t bucket, std::uint32_t next) const {
  if (next != BucketTable::successor(bucket, numBuckets() / 2) &&
      next != BucketTable::successor(bucket, numBuckets() * 2))
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "GlarnReader::verifyNextBucket() has bucket: {} with next bucket: {} and numBuckets: {}",
        bucket, next, numBuckets());
}

// The buckets of one run are those that differ only in their top bits. Each call takes the next few
// runs one stage further: the furthest has its heads fetched, the one before it the first slot of
// each chain, and so on, each stage reading only what the previous call has fetched. The links are
// mere guesses here, so they need no check but that of their bounds.
void GlarnReaderCore::prefetchRunsAfter(std::uint32_t bucket) const {
  constexpr unsigned slotsPerChain = 3;
  std::uint32_t const capacity = slotTable_.capacity();
  if (capacity == 0)
    return;
  // Where a chain ends cannot be predicted, and a needless look at slot 0 is cheaper than a branch.
  auto const slotNamedBy = [capacity](SlotLink const& link) {
    std::uint32_t const next = link.load().next;
    return next & -std::uint32_t{next < capacity};
  };

  std::uint32_t const stride = numBuckets() / prefetchRun;
  std::uint32_t run = bucket;
  for (unsigned depth = slotsPerChain; depth > 0; --depth) {
    run = BucketTable::successor(run, stride);
    for (std::uint32_t member = run; member < numBuckets(); member += stride) {
      std::uint32_t slot = slotNamedBy(bucketTable_[member]);
      for (unsigned step = 1; step < depth; ++step)
        slot = slotNamedBy(slotTable_[slot].link);
      slotTable_.prefetch(slot);
    }
  }
  run = BucketTable::successor(run, stride);
  for (std::uint32_t member = run; member < numBuckets(); member += stride)
    __builtin_prefetch(&bucketTable_[member]);
}

void GlarnReaderCore::chainCycle(char const* caller) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "GlarnReader::{}() hash chain cycle detected, slotCount:{} capacity:{}", caller,
      slotTable_.capacity() + 1, slotTable_.capacity());
}

void GlarnReaderCore::bucketCycle(std::uint32_t bucketCount) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "GlarnReader::first() has bucket cycle detected, bucketCount: {} numBuckets: {}", bucketCount,
      numBuckets());
}

} // namespace Glarn
