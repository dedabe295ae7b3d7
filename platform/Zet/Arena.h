// SPDX-License-Identifier: Apache-2.0
#pragma once

// Memory for many small objects that are made in one burst and end in another, such as the view
// that a show command builds and drops. One by one from the heap, such objects cost an allocation
// and a free each and end up wherever the heap has room; here they lie in the order they were made,
// which is the order in which they are later read and destroyed.
//
// Nothing lands in an arena unasked. A caller makes an object there with `allocateIn`; the members
// that the object's own collections and children then make go to the same arena, and so do the
// entries of its hashed maps, however long after. Anything else comes from the heap as it always
// does, whoever asks and whenever: an object that a reactor's callback makes with `allocate` while
// an arena object is being filled, a map of the callback's own, a string, a member of a heap
// object. So a host that keeps an arena object and changes it at length keeps the arena too, and
// memory in an arena is never reused: the view of a render is the use it is meant for.
//
// An arena goes back to the system all at once, when its last handle and the last object in it have
// ended, so an object that someone still holds is never cut from under them. Its blocks come
// through `Mem::Pages`, like every other region, and a refusal there is a want of memory.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zet {

class Arena {
public:
  /// Keeps an arena alive. A new handle makes a fresh, empty arena.
  class Handle {
  public:
    Handle();
    Handle(Handle const& other) noexcept : arena_(other.arena_) { arena_->hold(); }
    Handle& operator=(Handle const&) = delete;
    ~Handle() { arena_->release(); }

    Arena& operator*() const { return *arena_; }
    Arena* operator->() const { return arena_; }

  private:
    Arena* arena_;
  };

  /// The largest piece that an arena hands out. Anything larger goes to the heap.
  static constexpr std::size_t largestPiece = std::size_t{64} * 1024;

  /// The arena whose block holds this address, which must lie in an arena.
  static Arena& of(void const* place) {
    auto const offset = reinterpret_cast<std::uintptr_t>(place) & (blockSize - 1);
    return *reinterpret_cast<Block const*>(static_cast<std::byte const*>(place) - offset)->arena;
  }

  /// Room for a piece of at most `largestPiece` bytes that is counted as living until it calls
  /// `release`, or null when there is no memory.
  void* take(std::size_t size, std::size_t alignment);
  /// Keeps the arena for one more user, who calls `release` in the end.
  void hold() { add(1); }
  void release() {
    if (add(-1) == 0)
      delete this;
  }

private:
  /// Blocks are aligned to their size, so that the start of the block of any piece is found from
  /// its address alone, and objects need not carry a pointer to their arena. The size is that of a
  /// huge page.
  static constexpr std::size_t blockSize = std::size_t{2} * 1024 * 1024;

  struct Block {
    Arena* arena;
  };

  Arena() = default;
  Arena(Arena const&) = delete;
  Arena& operator=(Arena const&) = delete;
  ~Arena();

  bool addBlock();
  /// Returns the new count. Objects may end on other threads once their pointers are thread-safe.
  std::size_t add(int change) {
    auto const amount = static_cast<std::size_t>(change);
    if (threadSafe())
      return users_.fetch_add(amount, std::memory_order_acq_rel) + amount;
    std::size_t const count = users_.load(std::memory_order_relaxed) + amount;
    users_.store(count, std::memory_order_relaxed);
    return count;
  }
  static bool threadSafe();

  std::vector<void*> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  /// The pieces in the arena, and its handles.
  std::atomic<std::size_t> users_ = 0;
};

} // namespace Zet
