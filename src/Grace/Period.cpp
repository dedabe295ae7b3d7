// SPDX-License-Identifier: Apache-2.0
#include <Grace/Barrier.h>
#include <Grace/Followers.h>
#include <Grace/Period.h>
#include <Mem/Pages.h>

#include <algorithm>
#include <atomic>

#include <fcntl.h>

namespace Grace {

bool Period::attach(Mem::RootPath const& root, std::uint32_t ulmo) {
  detach();
  file_ = root.openFile(followersFileName, O_RDWR | O_CLOEXEC);
  bool const kept = Followers::stamped(file_, ulmo);
  if (!kept) {
    // Followers of the file that goes report in it still, but they read files that have gone too.
    root.removeFile(followersFileName);
    file_ = root.openFile(followersFileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
    if (!file_ || !Mem::Pages::reserve(file_.get(), 0, Followers::fileBytes))
      return false;
  }
  mapping_ = Followers::map(file_);
  if (mapping_ == nullptr)
    return false;
  if (!kept)
    Followers::stamp(mapping_, ulmo);
  return true;
}

void Period::detach() {
  Followers::unmap(mapping_);
  mapping_ = nullptr;
  file_.reset();
  reading_.clear();
}

std::uint64_t Period::reads(std::uint32_t line) const {
  return std::atomic_ref<std::uint64_t>(Followers::count(mapping_, line))
      .load(std::memory_order_acquire);
}

bool Period::alive(std::uint32_t line) const { return Followers::lockedByOther(file_.get(), line); }

void Period::begin() {
  reading_.clear();
  if (mapping_ == nullptr)
    return;
  // Pairs with the fence that a follower's read makes, or that the kernel makes for it: either
  // the read loads the lowered counts, or its line shows it here.
  bool const barrier = Barrier::everywhere();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (std::uint32_t line = 0; line < Followers::lines; ++line)
    if (std::uint64_t const count = reads(line); (count % 2 == 1 || !barrier) && alive(line))
      reading_.push_back({line, count});
}

bool Period::over() {
  std::erase_if(reading_, [&](Reading const& was) {
    return reads(was.line) != was.reads || !alive(was.line);
  });
  return reading_.empty();
}

} // namespace Grace
