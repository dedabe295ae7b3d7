// SPDX-License-Identifier: Apache-2.0
#include <Mem/Local.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace Mem {
namespace {

// Keeps one block of memory whose visible size_ may be smaller than the held_ bytes behind it. A
// resize checks the old guard, changes what is held, zeroes the bytes that come into view and
// writes the guard at the new end. Anonymous memory goes through mappedBytesIs, heap memory
// through hold alone, and both change base_ and held_ only after success.
constexpr std::string_view guard = "<region's guard>";

} // namespace

Local::~Local() { release(); }

void* Local::attach(std::uint32_t size, Mode /*mode*/) {
  detach();
  return resize(size);
}

void* Local::resize(std::uint32_t size) {
  if (size == 0) {
    detach();
    return nullptr;
  }
  checkGuard();
  std::size_t const needed = size + guardSize();
  std::size_t const heldBefore = held_;
  if (needed > held_) {
    if (!hold(std::max(needed, 2 * held_)))
      return nullptr;
  } else if (size < size_) {
    hold(needed); // If this fails, the region only keeps more than it needs.
  }
  // With pages of 4096 bytes and no guard, shrinking from 5000 to 3000 holds 4096 and leaves old
  // data from 3000 on. Growing to 6000 then holds 8192: bytes 3000 to 4095 are cleared here, and
  // the rest are fresh. The heap promises no zeros, so there the whole gain is cleared.
  if (size > size_) {
    // Fresh pages are zero already, and cost nothing until they are touched.
    std::size_t const dirtyEnd = useHeap_ ? size : std::min<std::size_t>(size, heldBefore);
    std::memset(at(size_), 0, dirtyEnd - size_);
  }
  size_ = size;
  std::memcpy(at(size_), guard.data(), guardSize());
  return base_;
}

int Local::detach() {
  checkGuard();
  return release();
}

void Local::useHeapIs(bool useHeap) {
  // release() picks free or munmap by this flag, so it must not change while there is memory to
  // give back.
  ORVO_ASSERT(!base_, "Mem::Local::useHeapIs() the region is attached");
  useHeap_ = useHeap;
}

void Local::enableHeapCheck() {
  ORVO_ASSERT(!base_, "Mem::Local::enableHeapCheck() the region is attached");
  heapCheck_ = true;
}

void* Local::fail(char const* call) {
  // Saved first, since the formatting below may change errno.
  errorCode_ = errno;
  errorText_ = fmt::format("{}: {}", call, std::strerror(errorCode_));
  return nullptr;
}

bool Local::mappedBytesIs(std::size_t bytes, int fd, Mode mode) {
  bytes = Pages::roundUp(bytes);
  if (bytes == held_)
    return true;
  void* const base = base_ ? Pages::remap(base_, held_, bytes) : Pages::map(fd, bytes, mode);
  if (!base) {
    fail(base_ ? "mremap" : "mmap");
    return false;
  }
  // Tests the old base_, so it must precede the assignment: only a new mapping needs the advice.
  if (hugePages_ && !base_)
    Pages::adviseHuge(base, bytes);
  base_ = base;
  held_ = bytes;
  return true;
}

bool Local::hold(std::size_t bytes) {
  if (!useHeap_)
    return mappedBytesIs(bytes, Pages::noFile, Mode::readWrite);
  void* const base = Pages::reallocate(base_, bytes);
  if (!base) {
    fail("realloc");
    return false;
  }
  base_ = base;
  held_ = bytes;
  return true;
}

void Local::swap(Local& other) noexcept {
  std::swap(base_, other.base_);
  std::swap(size_, other.size_);
  std::swap(held_, other.held_);
  std::swap(useHeap_, other.useHeap_);
  std::swap(heapCheck_, other.heapCheck_);
  std::swap(hugePages_, other.hugePages_);
  std::swap(errorText_, other.errorText_);
  std::swap(errorCode_, other.errorCode_);
}

int Local::release() {
  bool released = true;
  if (useHeap_)
    std::free(base_);
  else if (base_)
    released = Pages::unmap(base_, held_);
  base_ = nullptr;
  size_ = 0;
  held_ = 0;
  return released ? 0 : -1;
}

std::size_t Local::guardSize() const { return heapCheck_ ? guard.size() : 0; }

// Without the heap check guardSize() is 0, and comparing no bytes succeeds.
void Local::checkGuard() const {
  ORVO_ASSERT(!base_ || std::memcmp(at(size_), guard.data(), guardSize()) == 0,
              "Mem::Local {} of {} bytes was written past its end", getFilename(), size_);
}

} // namespace Mem
