// SPDX-License-Identifier: Apache-2.0
#include <Glarn/BucketWriter.h>
#include <Glarn/Reject.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include <unistd.h>

namespace Glarn {

namespace {

/// There are never twice as many buckets as slots, and a slot is three times as large as a bucket.
std::uint32_t bytesFor(std::uint32_t count) {
  return static_cast<std::uint32_t>(BucketTable::fileSizeFor(count));
}

} // namespace

bool BucketWriterTable::attach(SharedMem::UlmoId ulmo) {
  detach();
  std::uint32_t const existing = segment_.memSize();
  if (existing == 0) {
    format(ulmo);
    return true;
  }

  map();
  std::uint32_t const count = header_->numBuckets.value;
  std::string reason;
  if (header_->ulmo != ulmo || !header_->validate(debugHandler(), existing, ulmo, reason) ||
      !usableCount(count))
    return false;
  if (!segment_.backs(bytesFor(count))) {
    ORVO_TRACE(1, "BucketWriter::attach() {} lacks the memory for its {} buckets",
               segment_.getFilename(), count);
    return false;
  }

  // All of a longer file stays mapped, since a reader may still work from a count that a writer
  // before this one halved. Only a tail that already has holes goes, as it would have to be
  // reserved.
  std::uint32_t const bytes = segment_.backs(existing) ? existing : bytesFor(count);
  void* const base = segment_.resize(bytes);
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "BucketWriter::attach() failed shmem {} to resize to {} bytes. Reason:{}",
        segment_.getFilename(), bytes, segment_.errorText());
  header_ = static_cast<Header*>(base);
  count_ = count;
  ORVO_TRACE(2, "BucketWriter::attach() to existing {}numBuckets: {}", segment_.getFilename(),
             header_->numBuckets);
  header_->trace(debugHandler());
  return true;
}

void BucketWriterTable::format(SharedMem::UlmoId ulmo) {
  bool const existed = segment_.memSize() != 0;
  detach();
  segment_.removeFile();
  map();

  *header_ = Header{.ulmo = ulmo, .writerPid = static_cast<std::uint32_t>(::getpid())};
  count_ = minBuckets;
  std::construct_at(&headAt(0))->nextIs(SlotLink::terminator(1));
  std::construct_at(&headAt(1))->nextIs(SlotLink::end);

  if (existed)
    ORVO_TRACE(1, "BucketWriter::attach() re-formatted {}", segment_.getFilename());
  else if (!segment_.localMem())
    ORVO_TRACE(2, "BucketWriter::attach() to new file {}", segment_.getFilename());
  header_->trace(debugHandler());
}

void BucketWriterTable::map() {
  header_ = static_cast<Header*>(segment_.attach(bytesFor(minBuckets), Mem::Mode::readWrite));
  if (!header_)
    Orvo::raiseCannotMake(segment_.errorCode(),
                          "BucketWriter::attach() cannot attach to shmem {} of size:{} bytes. "
                          "Reason: {}",
                          segment_.getFilename(), bytesFor(minBuckets), segment_.errorText());
}

int BucketWriterTable::detach() {
  count_ = 0;
  return BucketTable::detach();
}

void BucketWriterTable::cleanup() const {
  ORVO_TRACE(3, "BucketWriter::cleanup() removing file: {}", segment_.getFilename());
  segment_.removeFile();
}

bool BucketWriterTable::validate(SharedMem::UlmoId ulmo, std::string& reason) const {
  if (!header_->validate(debugHandler(), segment_.memSize(), ulmo, reason))
    return false;
  return header_->numBuckets.value == count_ ||
         Reject(debugHandler(), reason)(ORVO_HERE, "BucketTable::validate() bad numBuckets:{}",
                                        header_->numBuckets);
}

void BucketWriterTable::outOfRange(std::uint32_t bucket) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "BucketWriter::operator[] out-of-range, index:{} max:{}", bucket, count_ - 1);
}

void BucketWriterTable::resize(std::uint32_t count) {
  std::uint32_t const from = count_;
  count_ = std::min(from, count);
  remap(from, count);
  count_ = count;
  ++counters_.bucketResizes;
}

// A halving keeps the file's memory for as long as the table lives: a reader may read any head
// within the count that it has mapped, even one ahead of its walk, and memory given back would
// fault on a full file system. A bucket is small next to a slot, so this costs little.
void BucketWriterTable::remap(std::uint32_t from, std::uint32_t count) {
  if (segment_.size() >= bytesFor(count))
    return;
  void* const base = segment_.resize(bytesFor(count));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "BucketWriter::resize() failed shmem {} from {} to {} buckets, needed {} bytes. Reason: {}",
        segment_.getFilename(), from, count, bytesFor(count), segment_.errorText());
  if (base != header_) {
    ORVO_TRACE(5, "BucketWriter::resize() base address changed from {} to {}", fmt::ptr(header_),
               base);
    ++counters_.bucketRemaps;
    header_ = static_cast<Header*>(base);
  }
}

} // namespace Glarn
