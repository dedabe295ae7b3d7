#include <SharedMem/SharedMemWrapper.h>
#include <SharedMem/TailKeeper.h>

namespace Mem {

TailKeeper::TailKeeper(std::function<bool()> followersPassed)
    : followersPassed_(std::move(followersPassed)), timer_(Orvo::Platform::getTimerControl(this)) {}

void TailKeeper::watch(SharedMemWrapper& segment) {
  segments_.push_back(&segment);
  segment.tailKeeperIs(this);
}

void TailKeeper::adopt() {
  for (SharedMemWrapper* segment : segments_)
    segment->adoptTail();
}

void TailKeeper::kept() {
  if (!timer_->armed())
    timer_->arm(period);
}

// Whatever a region kept before the previous timeout is at least a period old by now, and was cut
// off before the followers' reads were last noted.
void TailKeeper::timeout() {
  bool const mayGiveBack = reads_.passed() && followersPassed_();
  bool held = false;
  for (SharedMemWrapper* segment : segments_)
    held = segment->ageTail(mayGiveBack) || held;
  if (!held)
    return;
  reads_.note();
  timer_->arm(period);
}

} // namespace Mem
