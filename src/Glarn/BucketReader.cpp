#include <Glarn/BucketReader.h>
#include <Glarn/MeasuredHeader.h>
#include <Glarn/Reject.h>

namespace Glarn {

bool BucketReaderTable::attach() {
  if (header_)
    detach();
  if (segment_.memSize() == 0) {
    ORVO_TRACE(0, "BucketReader::attach() no shared memory region");
    return false;
  }
  header_ = static_cast<Header*>(segment_.attach(sizeof(Header), Mem::Mode::readOnly));
  if (!header_) {
    ORVO_TRACE(0, "BucketReader::attach() cannot attach to shmem {} of size:{}",
               segment_.getFilename(), sizeof(Header));
    return false;
  }
  header_->snapshot().trace(debugHandler());
  localNumBuckets_ = unmappedCount;
  return true;
}

void BucketReaderTable::detach() {
  BucketTable::detach();
  localNumBuckets_ = {};
}

bool BucketReaderTable::validate(SharedMem::UlmoId ulmoId, std::string& reason) const {
  auto const [header, fileSize] = measure(*header_, segment_);
  if (!header.validate(debugHandler(), fileSize, ulmoId, reason))
    return false;
  return usableCount(header.numBuckets.value) ||
         Reject(debugHandler(), reason)(ORVO_HERE, "BucketTable::validate() bad numBuckets:{}",
                                        header.numBuckets);
}

void BucketReaderTable::remap() {
  auto const [header, fileSize] = measure(*header_, segment_);
  Mem::VerU32 const count = header.numBuckets;
  std::uint64_t const need = fileSizeFor(count.value);
  if (need > fileSize)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "BucketReader::doResize() bad shmem size:{} wanted:{}", fileSize, need);
  if (!usableCount(count.value))
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "BucketReader::doResize() found invalid numBuckets:{}", count);

  ORVO_TRACE(2, "BucketReader::doResize() {} from {} buckets to {}", rootPath_, localNumBuckets_,
             count.value);
  void* const base = segment_.resize(static_cast<std::uint32_t>(need));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "BucketReader::doResize() failed to resize {} from {} to {} buckets, needed {} bytes. "
        "Reason: {}",
        segment_.getFilename(), localNumBuckets_, count.value, need, segment_.errorText());
  if (base != header_) {
    ORVO_TRACE(5, "BucketReader::doResize() changed base address mapping from {} to {}",
               fmt::ptr(header_), base);
    ++counters_.bucketRemaps;
  }
  ++counters_.bucketResizes;
  header.trace(debugHandler());
  header_ = static_cast<Header*>(base);
  localNumBuckets_ = count;
}

void BucketReaderTable::outOfRange(std::uint32_t index) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "BucketReader::operator[] out-of-range, index:{} max:{}", index, numBuckets() - 1);
}

} // namespace Glarn
