// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Measure.h"

#include <cstddef>
#include <memory>

#include <sys/mman.h>

namespace Bench {

/// Memory on huge pages, handed out in order and never taken back, as the shadow's own is. A peer
/// of the shadow gets the same, so that a lookup on either side pays the same for finding its page.
class HugePages {
public:
  explicit HugePages(std::size_t bytes)
      : base_(static_cast<std::byte*>(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))),
        end_(base_ + bytes) {
    check(base_ != MAP_FAILED, "no memory for a peer on huge pages");
    ::madvise(base_, bytes, MADV_HUGEPAGE);
    next_ = base_;
  }
  HugePages(HugePages const&) = delete;
  HugePages& operator=(HugePages const&) = delete;
  ~HugePages() { ::munmap(base_, static_cast<std::size_t>(end_ - base_)); }

  void* take(std::size_t bytes, std::size_t alignment) {
    auto space = static_cast<std::size_t>(end_ - next_);
    void* place = next_;
    check(std::align(alignment, bytes, place, space) != nullptr, "a peer outgrew its huge pages");
    next_ = static_cast<std::byte*>(place) + bytes;
    return place;
  }

  /// For a standard container.
  template <class T>
  class Allocator {
  public:
    using value_type = T;

    explicit Allocator(HugePages& pages) : pages_(&pages) {}
    template <class U>
    // NOLINTNEXTLINE(google-explicit-constructor): containers convert between element types.
    Allocator(Allocator<U> const& other) : pages_(other.pages()) {}

    T* allocate(std::size_t count) {
      return static_cast<T*>(pages_->take(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* /*elements*/, std::size_t /*count*/) {}

    HugePages* pages() const { return pages_; }
    template <class U>
    bool operator==(Allocator<U> const& other) const {
      return pages_ == other.pages();
    }

  private:
    HugePages* pages_;
  };

private:
  std::byte* base_;
  std::byte* end_;
  std::byte* next_;
};

} // namespace Bench
