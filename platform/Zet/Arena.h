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
#include <vector>

namespace Zet {

class Arena {
public:
  /// While one lives, `allocate` on this thread places objects in a fresh arena of its own.
  /// Scopes nest; the innermost wins.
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
  void release();

private:
  Arena() = default;
  Arena(Arena const&) = delete;
  Arena& operator=(Arena const&) = delete;
  ~Arena();

  bool addBlock(std::size_t atLeast);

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

} // namespace Zet
