// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ChainCuts.h>
#include <Orvo/Util.h>

namespace Glarn {

// Until the new count is out, no reader looks at the new head.
void ChainCuts::add(std::uint32_t cut) {
  cuts_[prepared_] = cut;
  newHead(prepared_).nextIs(linkOf(prepared_, cut).next);
  ++prepared_;
}

void ChainCuts::clear() {
  prepared_ = 0;
  cuts_.clear();
}

void ChainCuts::handOver(ChainEnds& to) {
  to.swap(cuts_);
  clear();
}

// A chain's first part comes before its second, so a slot that follows the cut either ends the
// first part or begins the second.
void ChainCuts::inserted(SlotLink const& previous, std::uint32_t index) {
  std::uint32_t const rhash = slots_[index].rhash.load();
  std::uint32_t const bucket = Orvo::Util::reverse(rhash) & (count() - 1);
  if (bucket >= prepared_ || &previous != &linkOf(bucket, cuts_[bucket]))
    return;
  if ((rhash & Orvo::Util::reverse(count())) == 0)
    cuts_[bucket] = index;
  else
    newHead(bucket).nextIs(index);
}

void ChainCuts::removed(std::uint32_t bucket, std::uint32_t index, std::uint32_t previousSlot) {
  if (bucket >= prepared_)
    return;
  std::uint32_t& cut = cuts_[bucket];
  if (cut == index)
    cut = previousSlot;
  SlotLink& head = newHead(bucket);
  if (SlotLink const& link = linkOf(bucket, cut); head.next != link.next)
    head.nextIs(link.next);
}

} // namespace Glarn
