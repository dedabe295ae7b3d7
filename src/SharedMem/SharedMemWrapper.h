#pragma once

#include <Mem/Shared.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Mem {

class TailKeeper;

/// The region behind one file of a table: the file itself, or local memory for a table that lives
/// in one process. Every call follows the choice made at construction.
///
/// A writer's file that has a `TailKeeper` keeps the memory beyond its size after a shrink, until
/// the keeper gives it back. What it grows into reads as zero all the same, as if it had been given
/// back at once.
class SharedMemWrapper : public Shared {
public:
  SharedMemWrapper(Orvo::Platform::DebugHandler& handler, RootPath const& root, char const* name,
                   bool localMem);

  bool localMem() const { return localMem_; }

  void* attach(std::uint32_t size, Mode mode, bool create = true);

  void* resize(std::uint32_t size) {
    if (localMem_)
      return Local::resize(size);
    if (keeper_ == nullptr)
      return Shared::resize(size);
    std::uint32_t const before = this->size();
    void* const base = Shared::resize(size, Tail::keep);
    if (base != nullptr && size < before)
      keepTail(before);
    else if (base != nullptr && size > before)
      clearKept(before);
    return base;
  }

  int detach() {
    recent_ = 0;
    keptEnd_ = 0;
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

  void tailKeeperIs(TailKeeper* keeper) { keeper_ = localMem_ ? nullptr : keeper; }
  /// Takes whatever the file holds beyond the size that its writer has just attached with for a
  /// tail that a shrink has only now cut off.
  void adoptTail();
  /// Its keeper's timeout: gives back, if it may, what no reader can still be reading, which is
  /// all but what the latest shrinks cut off. True while the file still holds a tail.
  bool ageTail(bool mayGiveBack);

private:
  void keepTail(std::uint32_t reach);
  void clearKept(std::uint32_t from);

  bool localMem_;
  TailKeeper* keeper_ = nullptr;
  /// How far readers may have mapped the file before the shrinks since the keeper's last timeout.
  std::uint32_t recent_ = 0;
  /// Where the memory that the file keeps beyond its size ends; not beyond the size if none.
  std::uint32_t keptEnd_ = 0;
};

} // namespace Mem
