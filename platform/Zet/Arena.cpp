// SPDX-License-Identifier: Apache-2.0
#include <Mem/Pages.h>
#include <Zet/Arena.h>
#include <Zet/PtrInterface.h>

#include <cassert>
#include <memory>
#include <new>

namespace Zet {
namespace {

/// Room for the block's header, on a line of its own so that the first object shares none.
constexpr std::size_t headerSize = 64;

} // namespace

Arena::Handle::Handle() : arena_(new Arena) { arena_->hold(); }

void* Arena::take(std::size_t size, std::size_t alignment) {
  assert(size <= largestPiece && alignment <= headerSize);
  auto space = static_cast<std::size_t>(end_ - next_);
  void* place = next_;
  if (!std::align(alignment, size, place, space)) {
    if (!addBlock())
      return nullptr;
    place = next_;
  }
  next_ = static_cast<std::byte*>(place) + size;
  add(1);
  return place;
}

bool Arena::threadSafe() { return VFPtrInterface::enableThreadSafePointers; }

Arena::~Arena() {
  for (void* const block : blocks_)
    Mem::Pages::unmap(block, blockSize);
}

bool Arena::addBlock() {
  try {
    blocks_.reserve(blocks_.size() + 1);
  } catch (std::bad_alloc const&) {
    return false;
  }
  // Twice the size, so that an aligned block lies within it; the rest goes back at once.
  auto* const mapped = static_cast<std::byte*>(
      Mem::Pages::map(Mem::Pages::noFile, 2 * blockSize, Mem::Mode::readWrite));
  if (!mapped)
    return false;
  auto const offset = reinterpret_cast<std::uintptr_t>(mapped) & (blockSize - 1);
  std::byte* const block = offset == 0 ? mapped : mapped + (blockSize - offset);
  if (block != mapped)
    Mem::Pages::unmap(mapped, static_cast<std::size_t>(block - mapped));
  Mem::Pages::unmap(block + blockSize, static_cast<std::size_t>(mapped + blockSize - block));
  // A small view touches a few pages of its first block, which a huge page would make resident
  // whole. A view that needs a second block is large enough to gain from them.
  if (!blocks_.empty())
    Mem::Pages::adviseHuge(block, blockSize);
  blocks_.push_back(block);
  ::new (block) Block{this};
  next_ = block + headerSize;
  end_ = block + blockSize;
  return true;
}

} // namespace Zet
