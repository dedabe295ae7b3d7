// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/BucketTable.h>
#include <Glarn/ReaderCounters.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Glarn {

/// A reader's view of the bucket file.
///
/// The writer changes the bucket count whenever it likes, so the view keeps the count that it has
/// mapped and checks every index against that. Only `doResize` changes it, and may move the
/// mapping.
class BucketReaderTable : public BucketTable {
public:
  BucketReaderTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                    ReaderCounters& counters)
      : BucketTable(handler, rootPath, false), counters_(counters) {}

  /// Maps the header alone: there are no buckets until the first `doResize`.
  bool attach();
  void detach();
  bool validate(SharedMem::UlmoId ulmoId, std::string& reason) const;
  /// The version of a bucket file that another version of the library wrote.
  std::optional<std::uint32_t> otherVersion() const;

  /// Follows the writer to its present count; true if that had changed. After an exception the
  /// view is as it was.
  bool doResize() {
    if (!stale()) [[likely]]
      return false;
    remap();
    return true;
  }

  /// A power of two and at least 2, or 0 while no buckets are mapped.
  std::uint32_t numBuckets() const { return localNumBuckets_.value; }

  SlotLink const& operator[](std::uint32_t index) const {
    if (index >= numBuckets())
      outOfRange(index);
    return headAt(index);
  }

  /// A head as it is now. The index is below the count.
  SlotLink headNow(std::uint32_t index) const { return headAt(index).load(); }

  /// Starts to fetch a head. The index is below the count.
  [[gnu::always_inline]] void prefetch(std::uint32_t index) const {
    __builtin_prefetch(&headAt(index));
  }

private:
  bool stale() const { return header_ && header_->numBuckets.loadAtomic() != localNumBuckets_; }
  void remap();
  [[noreturn, gnu::cold]] void outOfRange(std::uint32_t index) const;

  ReaderCounters& counters_;
  Mem::VerU32 localNumBuckets_;
};

} // namespace Glarn
