// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ChainCuts.h>
#include <Orvo/Util.h>

#include <algorithm>
#include <limits>

namespace Glarn {

void ChainCuts::reserve(std::uint32_t end) {
  std::uint32_t const bytes = Mem::multiplyOverflowCheck(end, sizeof(std::uint32_t));
  if (region_.size() < bytes && !region_.resize(bytes))
    Orvo::raise<Orvo::MemoryResourceException>(
        "WriterHashMap: no memory for the cuts of {} buckets: {}", end, region_.errorText());
}

// Until the new count is out, no reader looks at the new head.
void ChainCuts::add(std::uint32_t cut) {
  cuts()[prepared_] = cut;
  newHead(prepared_).nextIs(linkOf(prepared_, cut).next);
  ++prepared_;
}

void ChainCuts::reserveOrder() {
  std::uint64_t const bytes = (std::uint64_t{count()} + bands() + 1) * sizeof(std::uint64_t);
  if (bytes > std::numeric_limits<std::uint32_t>::max() ||
      (order_.size() < bytes && !order_.resize(static_cast<std::uint32_t>(bytes))))
    Orvo::raise<Orvo::MemoryResourceException>(
        "WriterHashMap: no memory to order the cuts of {} buckets: {}", count(),
        order_.errorText());
}

// The cuts lie all over the slot file. Taken in bucket order, each store would wait for its page's
// mapping and its line in turn; taken a band of the file at a time, the mappings are at hand and
// the lines close together. Each chain is cut by a store of its own, and its readers look at no
// other chain's, so the order of the cuts is free.
void ChainCuts::cutAll() {
  std::uint32_t const half = count() / 2;
  std::uint32_t const last = bands() - 1;
  std::uint64_t* const entries = order();
  std::uint64_t* const starts = entries + half;
  std::fill_n(starts, last + 2, 0);
  for (std::uint32_t bucket = 0; bucket < prepared_; ++bucket) {
    if (std::uint32_t const cut = cuts()[bucket]; cut == noSlot)
      buckets_[bucket].nextIs(SlotLink::terminator(bucket + half));
    else
      ++starts[std::min(bandOf(cut), last) + 1];
  }
  for (std::uint32_t band = 1; band <= last + 1; ++band)
    starts[band] += starts[band - 1];
  for (std::uint32_t bucket = 0; bucket < prepared_; ++bucket) {
    if (std::uint32_t const cut = cuts()[bucket]; cut != noSlot)
      entries[starts[std::min(bandOf(cut), last)]++] = std::uint64_t{cut} << 32 | bucket;
  }

  constexpr std::uint32_t lookAhead = 16;
  std::uint64_t const total = starts[last];
  for (std::uint64_t index = 0; index < total; ++index) {
    if (index + lookAhead < total)
      __builtin_prefetch(&slots_[entries[index + lookAhead] >> 32].link, 1);
    std::uint64_t const entry = entries[index];
    slots_[entry >> 32].link.nextIs(SlotLink::terminator(static_cast<std::uint32_t>(entry) + half));
  }
}

void ChainCuts::clear() {
  prepared_ = 0;
  region_.resize(0);
  order_.resize(0);
}

// A chain's first part comes before its second, so a slot that follows the cut either ends the
// first part or begins the second.
void ChainCuts::inserted(SlotLink const& previous, std::uint32_t index) {
  std::uint32_t const rhash = slots_[index].rhash.load();
  std::uint32_t const bucket = Orvo::Util::reverse(rhash) & (count() - 1);
  if (bucket >= prepared_ || &previous != &linkOf(bucket, cuts()[bucket]))
    return;
  if ((rhash & Orvo::Util::reverse(count())) == 0)
    cuts()[bucket] = index;
  else
    newHead(bucket).nextIs(index);
}

void ChainCuts::removed(std::uint32_t bucket, std::uint32_t index, std::uint32_t previousSlot) {
  if (bucket >= prepared_)
    return;
  std::uint32_t& cut = cuts()[bucket];
  if (cut == index)
    cut = previousSlot;
  SlotLink& head = newHead(bucket);
  if (SlotLink const& link = linkOf(bucket, cut); head.next != link.next)
    head.nextIs(link.next);
}

} // namespace Glarn
