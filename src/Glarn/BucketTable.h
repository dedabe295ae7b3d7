// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/RootPath.h>
#include <Glarn/SharedWord.h>
#include <Glarn/Slot.h>
#include <Orvo/Debug.h>
#include <Orvo/Util.h>
#include <SharedMem/SharedMemWrapper.h>
#include <SharedMem/UlmoFile.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Glarn {

/// The file "buckets", which holds the heads of a table's hash chains. This is what the writer's
/// view of it and a reader's have in common. See docs/table-files.md.
class BucketTable : public Orvo::Debuggable {
public:
  static constexpr std::uint32_t minBuckets = 2;
  static constexpr std::uint32_t maxBuckets = 0x80000000;

  struct Header {
    static constexpr std::uint64_t expectedMagic = 0x544B424E52414C47; // "GLARNBKT"
    static constexpr std::uint32_t expectedVersion = 2;

    std::uint64_t magic = expectedMagic;
    std::uint32_t version = expectedVersion;
    SharedMem::UlmoId ulmo = 0;
    Mem::VerU32 numBuckets{0, minBuckets};
    std::uint32_t writerPid = 0; ///< Of the process that formatted the file; for people to read.
    std::uint32_t reserved = 0;

    /// A reader validates and traces such a copy, since the writer may be resizing the file.
    Header snapshot() const { return stableCopy(*this, numBuckets); }

    /// Checks the header against the file's size and, unless that is 0, a restart generation. A
    /// failure is logged and left in `reason`. The count must still pass `usableCount`.
    bool validate(Orvo::Platform::DebugHandler& handler, std::uint32_t fileSize,
                  SharedMem::UlmoId wantedUlmo, std::string& reason) const;
    void trace(Orvo::Platform::DebugHandler& handler) const;
  };

  static constexpr std::uint64_t fileSizeFor(std::uint64_t count) {
    return sizeof(Header) + sizeof(SlotLink) * count;
  }

  /// A file with any other count is corrupt: a key's bucket is its hash masked by the count less 1.
  static constexpr bool usableCount(std::uint32_t count) {
    return count >= minBuckets && std::has_single_bit(count);
  }

  /// The bucket after this one in table order, among a power of two of buckets: the one whose
  /// bit-reversed index is greater by one. It is 0 after the last bucket.
  static constexpr std::uint32_t successor(std::uint32_t bucket, std::uint32_t count) {
    std::uint32_t const clear = ~bucket & (count - 1);
    if (clear == 0)
      return 0;
    // One bit scan, where `std::bit_floor` tests for zero twice more: a walk asks for two
    // successors a bucket.
    std::uint32_t const highestClear = std::uint32_t{0x80000000} >> std::countl_zero(clear);
    return (bucket & (highestClear - 1)) | highestClear;
  }

  /// Unmaps the file and leaves it in place.
  int detach();

  /// Null while detached.
  Header* header() const { return header_; }
  Mem::SharedMemWrapper const& segment() const { return segment_; }

protected:
  /// The root path must outlive the table.
  BucketTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem);
  ~BucketTable() = default;

  /// The caller has checked the index against the count that it has mapped.
  SlotLink& headAt(std::uint32_t bucket) const {
    return reinterpret_cast<SlotLink*>(header_ + 1)[bucket];
  }

  RootPath const& rootPath_;
  Mem::SharedMemWrapper segment_;
  Header* header_ = nullptr;
};

static_assert(offsetof(BucketTable::Header, version) == 8);
static_assert(offsetof(BucketTable::Header, ulmo) == 12);
static_assert(offsetof(BucketTable::Header, numBuckets) == 16);
static_assert(offsetof(BucketTable::Header, writerPid) == 24);
static_assert(sizeof(BucketTable::Header) == 32);

} // namespace Glarn
