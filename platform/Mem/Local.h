// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Pages.h>
#include <Orvo/Debug.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Mem {

/// A resizable region of process-local memory, anonymous or on the heap.
///
/// Bytes that a resize adds read as zero. Room is taken in geometric steps, so growing little by
/// little rarely reaches the system; shrinking gives memory back. A failed attach or resize returns
/// null and sets errorText(), and the region keeps its address, size and contents.
class Local : public Orvo::Debuggable {
public:
  /// What stands for a file name in messages.
  static inline std::string const HEAP = "[heap]";
  static inline std::string const ANONYMOUS = "[anonymous]";

  explicit Local(Orvo::Platform::DebugHandler& handler) : Debuggable(handler) {}
  Local(Local const&) = delete;
  Local& operator=(Local const&) = delete;
  virtual ~Local();

  /// Makes a new region in place of any earlier one. Local memory is writable in either mode.
  void* attach(std::uint32_t size, Mode mode = Mode::readWrite);

  template <class T>
  T* attachAs(std::uint32_t count) {
    ORVO_TRACE(5, "Mem::Local::attachAs() size:{} elements", count);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the elements may be pointers.
    return static_cast<T*>(attach(multiplyOverflowCheck(count, sizeof(T))));
  }

  /// Returns the base address, which may have moved. Needs no attach; size 0 detaches.
  void* resize(std::uint32_t size);

  /// Returns 0, or -1 if the system refused.
  int detach();
  /// Trades memory with another region of local memory, which cannot fail. Neither may be a file's.
  void swap(Local& other) noexcept;

  /// Null while detached.
  void* base() const { return base_; }
  /// The size last asked for.
  std::uint32_t size() const { return size_; }
  std::string const& errorText() const { return errorText_; }
  /// The errno value of the last failure.
  int errorCode() const { return errorCode_; }
  virtual std::string const& getFilename() const { return useHeap_ ? HEAP : ANONYMOUS; }

  /// Both may be set only while the region is detached.
  void useHeapIs(bool useHeap);
  /// Keeps a guard behind the region's end; a resize or detach that finds it overwritten asserts.
  void enableHeapCheck();

  /// For a large anonymous region that is read at random, where finding a page costs as much as
  /// reading it. A hint, which holds from the next attach on.
  void preferHugePages() { hugePages_ = true; }

protected:
  /// Records errno as the reason why `call` failed, and returns null.
  void* fail(char const* call);

  /// Maps `bytes` of the file (or Pages::noFile), or resizes the mapping that there is.
  bool mappedBytesIs(std::size_t bytes, int fd, Mode mode);
  std::size_t mappedBytes() const { return held_; }
  void sizeIs(std::uint32_t size) { size_ = size; }
  /// Forgets the settings that apply to local memory only.
  void clearLocalOptions() { useHeap_ = heapCheck_ = false; }

private:
  bool hold(std::size_t bytes);
  int release();
  std::size_t guardSize() const;
  void checkGuard() const;
  std::byte* at(std::size_t offset) const { return static_cast<std::byte*>(base_) + offset; }

  void* base_ = nullptr;
  std::uint32_t size_ = 0;
  /// Bytes that the system has given, at least size_.
  std::size_t held_ = 0;
  bool useHeap_ = false;
  bool heapCheck_ = false;
  bool hugePages_ = false;
  std::string errorText_;
  int errorCode_ = 0;
};

} // namespace Mem
