// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/BucketWriter.h>
#include <Glarn/ChainEnds.h>
#include <Glarn/SlotWriter.h>

#include <cstdint>

namespace Glarn {

/// Where the next doubling of the buckets cuts each chain, for the buckets that are prepared. A
/// chain's keys that stay come before those that go to its new bucket, so one link leads from the
/// first part into the second: the cut. It is a slot's link, or the head's if no key stays. The new
/// head, beyond the published count, already names what follows the cut, so that the doubling only
/// has to publish the count. Each chain then runs on into its new partner, as one joined ahead of a
/// halving does, and the cuts are handed to `ChainJoins` to be made over the insertions after it.
///
/// Each change of a prepared chain, once made, keeps its cut and its new head true. A shrink moves
/// slots that cuts name, and a count that changes makes them meaningless: both start it over.
class ChainCuts {
public:
  ChainCuts(Orvo::Platform::DebugHandler& handler, BucketWriterTable& buckets,
            SlotWriterTable const& slots)
      : cuts_(handler, "cuts"), buckets_(buckets), slots_(slots) {}

  /// The buckets below this one have their cuts.
  std::uint32_t prepared() const { return prepared_; }
  /// Makes room for the cuts of the buckets below `end`.
  void reserve(std::uint32_t end) { cuts_.reserve(end); }
  /// The next bucket's cut follows this slot, or the head for `noSlot`. Its room is reserved.
  void add(std::uint32_t cut);
  /// Forgets every cut, and gives back their memory.
  void clear();
  /// Hands the cuts of the prepared buckets over, and forgets them.
  void handOver(ChainEnds& to);

  /// A slot that has just been linked behind `previous`.
  void inserted(SlotLink const& previous, std::uint32_t index);
  /// The slot that has just been unlinked from behind `previousSlot` (`noSlot` for the head).
  void removed(std::uint32_t bucket, std::uint32_t index, std::uint32_t previousSlot);

private:
  std::uint32_t count() const { return buckets_.count(); }
  SlotLink& linkOf(std::uint32_t bucket, std::uint32_t slot) const {
    return slot == noSlot ? buckets_[bucket] : slots_[slot].link;
  }
  /// The head that the bucket's second part gets.
  SlotLink& newHead(std::uint32_t bucket) const { return buckets_.unpublished(bucket + count()); }

  ChainEnds cuts_;
  BucketWriterTable& buckets_;
  SlotWriterTable const& slots_;
  std::uint32_t prepared_ = 0;
};

} // namespace Glarn
