// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ChainJoins.h>
#include <Orvo/Util.h>

namespace Glarn {

std::uint32_t ChainJoins::bucketOf(std::uint32_t slot) const {
  return Orvo::Util::reverse(slots_[slot].rhash.load()) & (buckets_.count() - 1);
}

// Readers of the present count walk on from the join into the partner's slots, which hash to this
// bucket under the halved count, and take the partner's end for this chain's.
void ChainJoins::join(std::uint32_t last) {
  joins_[joined_] = last;
  linkOf(joined_, last).nextIs(buckets_[joined_ + half()].next);
  ++joined_;
}

void ChainJoins::separateLast() {
  --joined_;
  joinOf(joined_).nextIs(SlotLink::terminator(joined_ + half()));
  if (joined_ == 0)
    joins_.clear();
}

void ChainJoins::adopt(ChainCuts& cuts) {
  joined_ = cuts.prepared();
  cuts.handOver(joins_);
}

// Damage is for the validator to name: the joins end at the first chain that is not joined.
void ChainJoins::learn() {
  clear();
  std::uint32_t const half = this->half();
  for (std::uint32_t bucket = 0; bucket < half; ++bucket) {
    std::uint32_t last = noSlot;
    SlotLink const* link = &buckets_[bucket];
    for (std::uint32_t steps = 0; link->isSlot() && bucketOf(link->next) == bucket; ++steps) {
      if (steps > slots_.capacity())
        return;
      last = link->next;
      link = &slots_[last].link;
    }
    if (link->next == SlotLink::terminator(bucket + half) ||
        link->next != buckets_[bucket + half].next)
      return;
    reserve(bucket + 1);
    joins_[joined_++] = last;
  }
}

void ChainJoins::clear() {
  joined_ = 0;
  joins_.clear();
}

// A slot of this chain that follows the join ends the chain. One of the partner's that follows
// its head begins the partner, and the join must lead to it too, before the head does: a reader
// that comes by the join would otherwise miss it while one that comes by the head finds it.
void ChainJoins::inserting(SlotLink const& previous, std::uint32_t index) {
  std::uint32_t const bucket = bucketOf(index);
  if (std::uint32_t const half = this->half(); bucket < half) {
    if (bucket < joined_ && &previous == &joinOf(bucket))
      joins_[bucket] = index;
  } else if (bucket - half < joined_ && &previous == &buckets_[bucket]) {
    joinOf(bucket - half).nextIs(index);
  }
}

void ChainJoins::removed(std::uint32_t bucket, std::uint32_t index, std::uint32_t previousSlot) {
  if (std::uint32_t const half = this->half(); bucket < half) {
    if (bucket < joined_ && joins_[bucket] == index)
      joins_[bucket] = previousSlot;
  } else if (bucket - half < joined_ && previousSlot == noSlot) {
    joinOf(bucket - half).nextIs(buckets_[bucket].next);
  }
}

void ChainJoins::moved(std::uint32_t from, std::uint32_t to) {
  std::uint32_t const bucket = bucketOf(to);
  if (std::uint32_t const half = this->half(); bucket < half) {
    if (bucket < joined_ && joins_[bucket] == from)
      joins_[bucket] = to;
  } else if (bucket - half < joined_ && buckets_[bucket].next == to) {
    joinOf(bucket - half).nextIs(to);
  }
}

} // namespace Glarn
