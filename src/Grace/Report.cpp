// SPDX-License-Identifier: Apache-2.0
#include <Grace/Barrier.h>
#include <Grace/Followers.h>
#include <Grace/Report.h>
#include <Orvo/ForkedChild.h>

#include <fcntl.h>
#include <unistd.h>

namespace Grace {

Report::Report() : line_(&unreported_) { Orvo::ForkedChild<Report, forgetInChild>::add(*this); }

Report::~Report() {
  detach();
  Orvo::ForkedChild<Report, forgetInChild>::remove(*this);
}

// The child would store over its parent's count. Its copy of the descriptor goes, so that the lock
// lasts as long as the parent holds the line, and no longer.
void Report::forgetInChild(Report& report) noexcept {
  report.line_ = &report.unreported_;
  report.file_.reset();
}

void Report::attach(Mem::RootPath const& root, std::uint32_t ulmo) {
  detach();
  fenced_ = !Barrier::registered();
  file_ = root.openFile(followersFileName, O_RDWR | O_CLOEXEC);
  if (!Followers::stamped(file_, ulmo))
    return detach();
  mapping_ = Followers::map(file_);
  if (mapping_ == nullptr)
    return detach();
  // Two followers that lock the same byte at once may both see the other, and both try another
  // line; they cannot both miss the other, since each locks before it looks.
  std::uint32_t const start = static_cast<std::uint32_t>(::getpid()) % Followers::lines;
  for (std::uint32_t step = 0; step < Followers::lines; ++step) {
    std::uint32_t const line = (start + step) % Followers::lines;
    if (Followers::lockedByOther(file_.get(), line))
      continue;
    if (!Followers::lock(file_.get(), line) || Followers::lockedByOther(file_.get(), line)) {
      Followers::unlock(file_.get(), line);
      continue;
    }
    // A count that rises past what the line held tells a writer that waited on the line's last
    // owner that its read is over.
    line_ = &Followers::count(mapping_, line);
    reads_ = (std::atomic_ref<std::uint64_t>(*line_).load(std::memory_order_relaxed) | 1) + 1;
    std::atomic_ref<std::uint64_t>(*line_).store(reads_, std::memory_order_release);
    index_ = line;
    if (depth_ != 0)
      open();
    return;
  }
  detach();
}

void Report::detach() {
  if (line_ != &unreported_ && file_)
    Followers::unlock(file_.get(), index_);
  line_ = &unreported_;
  file_.reset();
  Followers::unmap(mapping_);
  mapping_ = nullptr;
}

} // namespace Grace
