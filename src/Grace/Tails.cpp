// SPDX-License-Identifier: Apache-2.0
#include <Grace/Tails.h>
#include <Orvo/Debug.h>

#include <algorithm>
#include <cstring>

namespace Grace {

// Queues the tails that shrinking cuts off, and hands them back from a timer that `cut` arms. Each
// check gives back the tails that a grace period begun by an earlier check covers, then begins the
// next period for the rest. Growth takes the part it reuses out of the queue.
Tails::Tails() : timer_(Orvo::Platform::getTimerControl(this)) {}

void Tails::detach() {
  timer_->cancel();
  waiting_.clear();
  period_.detach();
}

void Tails::adopt() {
  for (Mem::Shared* segment : watched_)
    if (segment->base() != nullptr)
      if (std::uint32_t const length = segment->fileSize(); length > segment->size())
        cut(*segment, length);
}

void Tails::cut(Mem::Shared& segment, std::uint32_t end) {
  waiting_.push_back({&segment, segment.size(), end, checks_});
  if (!timer_->armed())
    timer_->arm(interval);
}

void Tails::regrown(Mem::Shared& segment, std::uint32_t from) {
  std::uint32_t const size = segment.size();
  std::erase_if(waiting_, [&](Tail& tail) {
    if (tail.segment != &segment || tail.from >= size)
      return false;
    std::uint32_t const reused = std::min(tail.end, size);
    // Growing from 100 to 150 over a tail of 100 to 200 zeroes 100 to 150 and leaves 150 to 200
    // waiting. Bytes below the old size were live and stay untouched.
    std::uint32_t const zeroFrom = std::max(tail.from, from);
    if (reused > zeroFrom)
      std::memset(static_cast<char*>(segment.base()) + zeroFrom, 0, reused - zeroFrom);
    tail.from = reused;
    return tail.from >= tail.end;
  });
}

void Tails::forget(Mem::Shared const& segment) {
  std::erase_if(waiting_, [&](Tail const& tail) { return tail.segment == &segment; });
}

// A tail cut before the previous check is at least an interval old, and that check began a grace
// period after its cut.
void Tails::timeout() {
  ++checks_;
  bool const over = period_.over();
  std::erase_if(waiting_, [&](Tail const& tail) {
    // A cut made after check 4 is passed over at check 5, and goes back at check 6 at the
    // earliest.
    if (!over || tail.cutAt + 2 > checks_)
      return false;
    ORVO_TRACE_TO(tail.segment->debugHandler(), 5,
                  "Grace::Tails::timeout() {} gives back {} bytes beyond {}",
                  tail.segment->getFilename(), tail.end - tail.from, tail.from);
    tail.segment->giveBackBeyond(tail.from);
    return true;
  });
  if (waiting_.empty())
    return;
  // Begun after the sweep, so it covers each tail still waiting.
  period_.begin();
  timer_->arm(interval);
}

} // namespace Grace
