#pragma once

#include <Mem/Shared.h>

#include <cstdint>
#include <string>

namespace Mem {

/// The region behind one file of a table: the file itself, or local memory for a table that lives
/// in one process. Every call follows the choice made at construction.
class SharedMemWrapper : public Shared {
public:
  SharedMemWrapper(Orvo::Platform::DebugHandler& handler, RootPath const& root, char const* name,
                   bool localMem);

  bool localMem() const { return localMem_; }

  void* attach(std::uint32_t size, Mode mode, bool create = true) {
    return localMem_ ? Local::attach(size, mode) : Shared::attach(size, mode, create);
  }

  void* resize(std::uint32_t size) {
    return localMem_ ? Local::resize(size) : Shared::resize(size);
  }

  int detach() { return localMem_ ? Local::detach() : Shared::detach(); }

  /// The length of the file, or the size of the local memory.
  std::uint32_t fileSize() const { return localMem_ ? size() : Shared::fileSize(); }
  std::uint32_t memSize() const { return fileSize(); }

  std::string const& getFilename() const override {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): a local region has no file.
    return localMem_ ? Local::getFilename() : Shared::getFilename();
  }

private:
  bool localMem_;
};

} // namespace Mem
