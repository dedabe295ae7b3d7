// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/BucketWriter.h>
#include <Glarn/ChainCuts.h>
#include <Glarn/ChainEnds.h>
#include <Glarn/SlotWriter.h>

#include <cstdint>

namespace Glarn {

/// Where the next halving of the buckets joins each chain of the lower half to its partner, the
/// bucket half the count above it, for the buckets that are joined ahead. A chain ends where its
/// partner's begins, so one link leads from the first into the second: the join. It is a slot's
/// link, or the head's if the chain is empty. A joined chain runs on through its partner's slots
/// to the partner's end, as it will once the count is halved, so readers of either count find every
/// key. The partner's head still names its first slot: it and the join name the same slot.
///
/// The buckets are joined from the first up, and taken apart again from the last down, so the
/// joined ones are always the first. Each change of a joined pair, once made, keeps its join true.
/// A writer that restarts finds the joins in the files.
///
/// A doubling leaves its chains in the same state: each runs on from its cut into its new partner,
/// whose head names the same slot. Its cuts become joins, and are made as joins are taken apart.
class ChainJoins {
public:
  ChainJoins(Orvo::Platform::DebugHandler& handler, BucketWriterTable& buckets,
             SlotWriterTable const& slots)
      : joins_(handler, "joins"), buckets_(buckets), slots_(slots) {}

  /// The buckets below this one are joined.
  std::uint32_t joined() const { return joined_; }
  /// The bucket at whose end the chain of `bucket` ends.
  std::uint32_t endOf(std::uint32_t bucket) const {
    return bucket < joined_ ? bucket + half() : bucket;
  }
  /// Makes room for the joins of the buckets below `end`.
  void reserve(std::uint32_t end) { joins_.reserve(end); }
  /// Joins the next bucket's chain, whose last slot this is (`noSlot` for the head), to its
  /// partner. Its room is reserved.
  void join(std::uint32_t last);
  /// Takes the last joined chain apart again, and gives back the memory once none is joined.
  void separateLast();
  /// Takes the cuts of a doubling whose count has just been published as the joins of every bucket
  /// of the lower half, none of which is joined yet.
  void adopt(ChainCuts& cuts);
  /// Learns the joins that the files hold. It may meet damage, and throw for it.
  void learn();
  /// Forgets every join, once the halved count is out, and gives back their memory.
  void clear();

  /// A slot that is about to be linked behind `previous`.
  void inserting(SlotLink const& previous, std::uint32_t index);
  /// The slot that has just been unlinked from behind `previousSlot` (`noSlot` for the head).
  void removed(std::uint32_t bucket, std::uint32_t index, std::uint32_t previousSlot);
  /// A slot that has just taken the place of another in its chain.
  void moved(std::uint32_t from, std::uint32_t to);

private:
  std::uint32_t half() const { return buckets_.count() / 2; }
  std::uint32_t bucketOf(std::uint32_t slot) const;
  SlotLink& linkOf(std::uint32_t bucket, std::uint32_t slot) const {
    return slot == noSlot ? buckets_[bucket] : slots_[slot].link;
  }
  SlotLink& joinOf(std::uint32_t bucket) const { return linkOf(bucket, joins_[bucket]); }

  ChainEnds joins_;
  BucketWriterTable& buckets_;
  SlotWriterTable const& slots_;
  std::uint32_t joined_ = 0;
};

} // namespace Glarn
