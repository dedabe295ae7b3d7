// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/BucketTable.h>
#include <Glarn/WriterCounters.h>

#include <cstdint>

namespace Glarn {

/// The writer's side of the bucket file. It sizes the file and hands out its heads; what they hold,
/// and when a new count is published, is the hash map's business.
class BucketWriterTable : public BucketTable {
public:
  BucketWriterTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem,
                    Writer::Counters& counters)
      : BucketTable(handler, rootPath, localMem), counters_(counters) {}

  /// Maps the file, or makes it if there is none. False, with the file unchanged, if it is not a
  /// sound file of this generation.
  bool attach(SharedMem::UlmoId ulmo);
  /// Puts a new file of two empty buckets in the place of any that there is.
  void format(SharedMem::UlmoId ulmo);
  int detach();
  void cleanup() const;

  /// The header's check, and that its count is the usable one that the writer works with.
  bool validate(SharedMem::UlmoId ulmo, std::string& reason) const;

  std::uint32_t count() const { return count_; }

  SlotLink& operator[](std::uint32_t bucket) const {
    if (bucket >= count_) [[unlikely]]
      outOfRange(bucket);
    return headAt(bucket);
  }

  /// Gets the memory for `count` buckets, so that the `resize` to that count cannot fail. Both may
  /// move the mapping. A smaller count keeps the memory of the larger one: the file and its pages
  /// only ever grow while the table lives.
  void reserve(std::uint32_t count) { remap(count_, count); }
  /// A growth leaves the new heads as the hash map has set them ahead of it.
  void resize(std::uint32_t count);
  /// A head beyond the count, which no reader of this count reads. It must lie within a reserve.
  SlotLink& unpublished(std::uint32_t bucket) const { return headAt(bucket); }

private:
  [[noreturn]] void outOfRange(std::uint32_t bucket) const;
  void map();
  void remap(std::uint32_t from, std::uint32_t count);

  Writer::Counters& counters_;
  std::uint32_t count_ = 0;
};

} // namespace Glarn
