#include <Zet/Arena.h>
#include <Zet/PtrInterface.h>

#include <algorithm>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace Zet {
namespace {

/// Large enough that a block costs little beside the objects in it, and that the system can give it
/// huge pages, so that filling it costs a few faults and not one for every page; small enough that
/// a view of a few objects does not hold much more than it needs.
constexpr std::size_t largestBlock = std::size_t{4} * 1024 * 1024;

} // namespace

thread_local Arena* Arena::current_ = nullptr;

Arena::Scope::Scope() : arena_(new Arena), outer_(std::exchange(current_, arena_)) {}

Arena::Scope::~Scope() {
  current_ = outer_;
  arena_->release();
}

void* Arena::take(std::size_t size, std::size_t alignment) {
  auto space = static_cast<std::size_t>(end_ - next_);
  void* place = next_;
  if (!std::align(alignment, size, place, space)) {
    if (!addBlock(size + alignment))
      return nullptr;
    space = static_cast<std::size_t>(end_ - next_);
    place = next_;
    std::align(alignment, size, place, space);
  }
  next_ = static_cast<std::byte*>(place) + size;
  add(1);
  return place;
}

bool Arena::threadSafe() { return VFPtrInterface::enableThreadSafePointers; }

Arena::~Arena() {
  for (Block const& block : blocks_)
    ::munmap(block.base, block.size);
}

bool Arena::addBlock(std::size_t atLeast) {
  std::size_t const size = std::max(nextBlockSize_, atLeast);
  try {
    blocks_.reserve(blocks_.size() + 1);
  } catch (std::bad_alloc const&) {
    return false;
  }
  void* const block =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED)
    return false;
  ::madvise(block, size, MADV_HUGEPAGE);
  blocks_.push_back({static_cast<std::byte*>(block), size});
  next_ = blocks_.back().base;
  end_ = next_ + size;
  nextBlockSize_ = std::min(nextBlockSize_ * 2, largestBlock);
  return true;
}

} // namespace Zet
