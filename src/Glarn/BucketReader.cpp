// SPDX-License-Identifier: Apache-2.0
#include <Glarn/BucketReader.h>
#include <Glarn/MeasuredHeader.h>
#include <Glarn/ReaderRemap.h>
#include <Glarn/Reject.h>

namespace Glarn {

// Gives a reader its read-only view of the bucket file and keeps that view in step with the count
// that the writer publishes. A successful attach maps the header alone and has to come before
// validate and otherVersion, which read through header_ without a null test. The heads come in
// with remap, which doResize calls when the header's count differs from localNumBuckets_.
bool BucketReaderTable::attach() {
  if (header_)
    detach();
  if (segment_.memSize() == 0) {
    Mem::Absence const absence = segment_.absence();
    ORVO_TRACE(absence.level(), "BucketReader::attach() {}", absence.text);
    return false;
  }
  header_ = static_cast<Header*>(segment_.attach(sizeof(Header), Mem::Mode::readOnly));
  if (!header_) {
    ORVO_TRACE(segment_.foundUnmade() ? 1 : 0,
               "BucketReader::attach() cannot map {} bytes of {}: {}", sizeof(Header),
               segment_.getFilename(), segment_.errorText());
    return false;
  }
  header_->snapshot().trace(debugHandler());
  // No heads are mapped yet. The stale test compares this value with the header's count, which is
  // how the first doResize comes to map them.
  localNumBuckets_ = unmappedCount;
  return true;
}

// Hides the base class's detach, which is not virtual: called through a BucketTable, that one
// would leave the old count beside a null header_.
void BucketReaderTable::detach() {
  BucketTable::detach();
  localNumBuckets_ = {};
}

bool BucketReaderTable::validate(SharedMem::UlmoId ulmoId, std::string& reason) const {
  auto const [header, fileSize] = measure(*header_, segment_);
  if (!header.validate(debugHandler(), fileSize, ulmoId, reason))
    return false;
  // The header's own check sets only an upper bound, so a count of 0 or 3 can pass it and is
  // refused here.
  return usableCount(header.numBuckets.value) ||
         Reject(debugHandler(), reason)(ORVO_HERE, "BucketTable::validate() bad numBuckets:{}",
                                        header.numBuckets);
}

std::optional<std::uint32_t> BucketReaderTable::otherVersion() const {
  auto const [header, fileSize] = measure(*header_, segment_);
  // The size comes first, as a shorter file holds no whole header to judge.
  if (fileSize < sizeof(Header) || header.magic != Header::expectedMagic ||
      header.version == Header::expectedVersion)
    return std::nullopt;
  return header.version;
}

void BucketReaderTable::remap() {
  static constexpr RemapTexts texts{
      .reader = "BucketReader::doResize()",
      .tooShort = "BucketReader::doResize() bad shmem size:{5} wanted:{4}",
      .progressLevel = 2,
      .progress = "BucketReader::doResize() {1} from {2} buckets to {3}",
      .failed = "BucketReader::doResize() failed to resize {0} from {2} to {3} buckets, needed {4} "
                "bytes. Reason: {6}",
  };
  // The writer may have published another count since validate ran, so a count met while remapping
  // is tested again.
  auto const checkCount = [](Mem::VerU32 count) {
    if (!usableCount(count.value))
      Orvo::raise<Orvo::CorruptionDetectedException>(
          "BucketReader::doResize() found invalid numBuckets:{}", count);
  };
  Header const header = remapFile(
      debugHandler(), ORVO_HERE, rootPath_,
      ReaderMapping<Header>{segment_, header_, localNumBuckets_, counters_.bucketResizes,
                            counters_.bucketRemaps},
      texts, [](Header const& copy) { return copy.numBuckets; }, fileSizeFor, checkCount);
  header.trace(debugHandler());
}

void BucketReaderTable::outOfRange(std::uint32_t index) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "BucketReader::operator[] out-of-range, index:{} max:{}", index, numBuckets() - 1);
}

} // namespace Glarn
