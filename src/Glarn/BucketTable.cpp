// SPDX-License-Identifier: Apache-2.0
#include <Glarn/BucketTable.h>
#include <Glarn/FileStamp.h>
#include <Glarn/Reject.h>

namespace Glarn {

// Checks and traces the bucket file's header and takes down its mapping, for the reader's and the
// writer's tables alike. The stamp is checked before the count, and the count before the size it
// calls for. Whether the count is a power of two is left to the callers.
bool BucketTable::Header::validate(Orvo::Platform::DebugHandler& handler, std::uint32_t fileSize,
                                   SharedMem::UlmoId wantedUlmo, std::string& reason) const {
  Reject const reject(handler, reason);
  if (!checkStamp(reject, ORVO_HERE, *this, fileSize, sizeof(Header), wantedUlmo,
                  {.check = "BucketTable::validate()", .ulmoCheck = "BucketTable::validate()"}))
    return false;

  // Loaded once, so that both tests and their messages speak of the same value.
  Mem::VerU32 const count = numBuckets.loadAtomic();
  if (count.value > maxBuckets)
    return reject(ORVO_HERE, "BucketTable::validate() bad numBuckets:{}", count);
  // The needed size is worked out in 64 bits, so a huge count cannot wrap round to a small size
  // and pass. A longer file is accepted, since a halving leaves the file its length.
  if (fileSize < fileSizeFor(count.value))
    return reject(ORVO_HERE,
                  "BucketTable::validate() bad shmem size:{} wanted:{} for numBuckets:{}", fileSize,
                  fileSizeFor(count.value), count);
  return true;
}

void BucketTable::Header::trace(Orvo::Platform::DebugHandler& handler) const {
  ORVO_TRACE_TO(handler, 3, "BucketTable::Header()  magic:{:x} version:{} ulmo:{:x} numBuckets:{}",
                magic, version, ulmo, numBuckets.loadAtomic());
}

BucketTable::BucketTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                         bool localMem)
    : Debuggable(handler), rootPath_(rootPath), segment_(handler, rootPath, "buckets", localMem) {}

int BucketTable::detach() {
  ORVO_TRACE(5, "BucketTable::detach()");
  header_ = nullptr;
  return segment_.detach();
}

} // namespace Glarn
