#pragma once

// Memory for many small objects that are made in one burst and end in another, such as the view
// that a show command builds and drops. One by one from the heap, such objects cost an allocation
// and a free each and end up wherever the heap has room; here they lie in the order they were made,
// which is the order in which they are later read and destroyed.
//
// Memory is handed out in order and never reused. It goes back all at once when the scope that
// filled the arena has ended and so has the last object in it, so an object that someone still
// holds is never cut from under them.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zet {

class Arena {
public:
  /// While one lives, `allocate` on this thread places objects in a fresh arena of its own, and so
  /// do the hashed maps made meanwhile with their entries. Scopes nest; the innermost wins.
  class Scope {
  public:
    Scope();
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;
    ~Scope();

  private:
    Arena* arena_;
    Arena* outer_;
  };

  /// The arena of this thread's innermost scope, or null.
  static Arena* current() { return current_; }

  /// Room for an object that is counted as living until it calls `release`, or null when there is
  /// no memory.
  void* take(std::size_t size, std::size_t alignment);
  /// Keeps the arena for one more user, who calls `release` in the end.
  void hold() { add(1); }
  void release() {
    if (add(-1) == 0)
      delete this;
  }

private:
  Arena() = default;
  Arena(Arena const&) = delete;
  Arena& operator=(Arena const&) = delete;
  ~Arena();

  bool addBlock(std::size_t atLeast);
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

  static thread_local Arena* current_;

  struct Block {
    std::byte* base;
    std::size_t size;
  };

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t nextBlockSize_ = std::size_t{64} * 1024;
  /// The objects in the arena, and one for the scope while it lives.
  std::atomic<std::size_t> users_ = 1;
};

/// The memory of the arena that was current where the container was made, or else the heap's. The
/// container keeps the arena for as long as it lives, so that it may still grow once all else in
/// the arena has ended.
template <class T>
class ArenaAllocator {
public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() noexcept : ArenaAllocator(Arena::current()) {}
  ArenaAllocator(ArenaAllocator const& other) noexcept : ArenaAllocator(other.arena_) {}
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor): containers convert between element types.
  ArenaAllocator(ArenaAllocator<U> const& other) noexcept : ArenaAllocator(other.arena()) {}
  ArenaAllocator& operator=(ArenaAllocator other) noexcept {
    std::swap(arena_, other.arena_);
    return *this;
  }
  ~ArenaAllocator() {
    if (arena_)
      arena_->release();
  }

  T* allocate(std::size_t count) {
    if (!arena_)
      return std::allocator<T>().allocate(count);
    if (count > std::size_t(-1) / sizeof(T))
      throw std::bad_array_new_length();
    void* const place = arena_->take(count * sizeof(T), alignof(T));
    if (!place)
      throw std::bad_alloc();
    return static_cast<T*>(place);
  }

  void deallocate(T* elements, std::size_t count) noexcept {
    if (arena_)
      arena_->release();
    else
      std::allocator<T>().deallocate(elements, count);
  }

  Arena* arena() const { return arena_; }

  template <class U>
  bool operator==(ArenaAllocator<U> const& other) const {
    return arena_ == other.arena();
  }

private:
  explicit ArenaAllocator(Arena* arena) noexcept : arena_(arena) {
    if (arena_)
      arena_->hold();
  }

  Arena* arena_;
};

} // namespace Zet
