// SPDX-License-Identifier: Apache-2.0
#include <Glarn/GlarnReaderCore.h>
#include <Glarn/Util.h>

#include <string>
#include <utility>

namespace Glarn {

namespace {

// Maps a table's bucket and slot files for a reader, accepts them only if they pass every check,
// and lets them go again. Attaching goes in a fixed order: both files are mapped between two reads
// of the generation, then their formats are compared, and only then are their headers validated
// against that generation. A failed check at any stage detaches whatever was attached. The
// throwing ends of the chain and bucket checks are kept here too, out of the inlined read paths.
std::string describe(SlotTable::Format const& format) {
  if (format.valueType.empty())
    return fmt::format("slots of version {}", format.version);
  return fmt::format("slots of version {} with {} records of {} bytes in slots of {}",
                     format.version, format.valueType, format.valueSize, format.slotSize);
}

} // namespace

// Members are built in the order the class declares them: the path and the counters before the
// tables that take them, and `format_` last, so `slotSize` is read before `format` is moved from.
GlarnReaderCore::GlarnReaderCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
                                 SlotTable::Format format)
    : Debuggable(handler),
      rootPath_(handler, name, false),
      bucketTable_(handler, rootPath_, counters_),
      slotTable_(handler, rootPath_, format.slotSize, counters_),
      format_(std::move(format)) {}

void GlarnReaderCore::requireAtomics() const {
  if (!Mem::Atomics::checkCpuSupport())
    ORVO_THROW(Orvo::InvalidInitializeException, "Hardware does not support Atomics");
}

bool GlarnReaderCore::attachFiles() {
  if (!attachHeaders() || !validateHeaders()) {
    // Files that failed their checks must not be read by a lookup that comes anyway.
    report_.detach();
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
  if (!bucketTable_.attach() || !slotTable_.attach())
    return false;
  // Before the generation is checked again, so that the reports are those of these slots.
  report_.attach(rootPath_, before);
  ulmoId_ = SharedMem::UlmoFile::read(debugHandler(), rootPath_);
  // Two equal reads are not enough, since two reads of 0 agree as well. A change from 7 to 8 is
  // refused because the mapped files may be of either.
  if (ulmoId_ == 0 || ulmoId_ != before) {
    Mem::Absence const why = SharedMem::UlmoFile::unreadable(rootPath_, before, ulmoId_);
    ORVO_TRACE(why.level(), "GlarnReader::initialize() failed to read ulmo file: {}", why.text);
    return false;
  }
  return true;
}

bool GlarnReaderCore::validateHeaders() const {
  if (!formatKnown())
    return false;
  std::string reason;
  if (!bucketTable_.validate(ulmoId_, reason))
    ORVO_TRACE(0, "GlarnReader::initialize() failed to validate buckets of {}: {}", rootPath_,
               reason);
  else if (!slotTable_.validate(ulmoId_, reason))
    ORVO_TRACE(0, "GlarnReader::initialize() failed to validate slots of {}: {}", rootPath_,
               reason);
  else
    return true;
  // Reached only for damage, with the reason from the first table that failed. A format that
  // differs has returned earlier and leaves no corruption file.
  Util::writeCorruptionFile(debugHandler(), rootPath_, reason);
  return false;
}

// A table of another version of the library would fail the checks below as damage, or pass them
// and be misread; its readers and its writer need to hear that the versions differ.
bool GlarnReaderCore::formatKnown() const {
  std::string found;
  std::string wanted;
  // The slot format is compared only once the bucket versions agree, so one difference is reported
  // at a time.
  if (auto const version = bucketTable_.otherVersion()) {
    found = fmt::format("buckets of version {}", *version);
    wanted = fmt::format("version {}", BucketTable::Header::expectedVersion);
  } else if (auto const format = slotTable_.otherFormat(format_)) {
    found = describe(*format);
    wanted = describe(format_);
  } else {
    return true;
  }
  Util::reportOtherFormat(debugHandler(), ORVO_HERE, "GlarnReader::initialize()", rootPath_,
                          ulmoId_, found, wanted);
  return false;
}

// `ulmoId_` is not reset here and keeps the last generation read.
void GlarnReaderCore::detachFiles() {
  report_.detach();
  bucketTable_.detach();
  slotTable_.detach();
  ORVO_TRACE(1, "GlarnReader::detach() {} detached", rootPath_);
}

// With 8 buckets mapped, the link may also fit a table of 4 or of 16. Within `settle`, the
// exception is final only if the counts turn out not to have changed.
void GlarnReaderCore::verifyResizingBucket(std::uint32_t bucket, std::uint32_t next) const {
  if (next != BucketTable::successor(bucket, numBuckets() / 2) &&
      next != BucketTable::successor(bucket, numBuckets() * 2))
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "GlarnReader::verifyNextBucket() has bucket: {} with next bucket: {} and numBuckets: {}",
        bucket, next, numBuckets());
}

void GlarnReaderCore::chainCycle(char const* caller) const {
  // The slot count is derived, not passed in: a chain that visits 101 slots of 100 must have met
  // one twice.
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
