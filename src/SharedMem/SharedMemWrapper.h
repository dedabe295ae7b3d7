// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Grace/Tails.h>
#include <Mem/Shared.h>

#include <cstdint>
#include <string>

namespace Mem {

/// The region behind one file of a table: the file itself, or local memory for a table that lives
/// in one process. Every call follows the choice made at construction.
///
/// A writer's file that keeps its tails in a `Grace::Tails` keeps the memory beyond its size after
/// a shrink, until they give it back. What it grows into reads as zero all the same, as if it had
/// been given back at once.
class SharedMemWrapper : public Shared {
public:
  SharedMemWrapper(Orvo::Platform::DebugHandler& handler, RootPath const& root, char const* name,
                   bool localMem);

  bool localMem() const { return localMem_; }

  void* attach(std::uint32_t size, Mode mode, bool create = true);

  void* resize(std::uint32_t size) {
    if (localMem_)
      return Local::resize(size);
    if (tails_ == nullptr)
      return Shared::resize(size);
    std::uint32_t const before = this->size();
    void* const base = Shared::resize(size, Tail::keep);
    if (base != nullptr && size < before)
      tails_->cut(*this, before);
    else if (base != nullptr && size > before)
      tails_->regrown(*this, before);
    return base;
  }

  int detach() {
    if (tails_ != nullptr)
      tails_->forget(*this);
    return localMem_ ? Local::detach() : Shared::detach();
  }

  /// Whether the memory behind the file covers its first `size` bytes, as it does for every size
  /// that its writer has reserved. A count that only a lengthened file bears out is not to be
  /// reserved before it has been checked.
  bool backs(std::uint32_t size) const { return localMem_ || Shared::backedBytes() >= size; }

  /// The length of the file, or the size of the local memory.
  std::uint32_t fileSize() const { return localMem_ ? size() : Shared::fileSize(); }
  std::uint32_t memSize() const { return fileSize(); }

  std::string const& getFilename() const override {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): a local region has no file.
    return localMem_ ? Local::getFilename() : Shared::getFilename();
  }

  /// From now on a shrink keeps the tail for `tails`, which must outlive the region's use.
  void keepTailsIn(Grace::Tails& tails) {
    if (localMem_)
      return;
    tails_ = &tails;
    tails.watch(*this);
  }

private:
  bool localMem_;
  Grace::Tails* tails_ = nullptr;
};

} // namespace Mem
