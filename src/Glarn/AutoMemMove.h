// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Local.h>
#include <Orvo/Debug.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

namespace Glarn {

/// Keeps a pointer good across a scope in which a region may be remapped: if it pointed into the
/// region, it points at the same bytes afterwards. Any other pointer is left alone.
template <class T>
class AutoMemMove : public Orvo::Debuggable {
public:
  AutoMemMove(Orvo::Platform::DebugHandler& handler, T*& ptr, Mem::Local const& region)
      : Debuggable(handler), ptr_(ptr), region_(region), base_(region.base()) {
    auto const offset =
        reinterpret_cast<std::uintptr_t>(ptr) - reinterpret_cast<std::uintptr_t>(base_);
    offset_ = offset < region.size() ? offset : 0;
    ORVO_TRACE(9, "AutoMemMove::AutoMemMove() ptr:{} base:{} offset:{}", fmt::ptr(ptr), base_,
               offset_);
  }
  AutoMemMove(AutoMemMove const&) = delete;
  AutoMemMove& operator=(AutoMemMove const&) = delete;

  ~AutoMemMove() {
    if (offset_ == 0 || region_.base() == base_) {
      ORVO_TRACE(9, "~AutoMemMove::AutoMemMove() ptr: {} not moved", fmt::ptr(ptr_));
      return;
    }
    void const* const from = ptr_;
    ptr_ = reinterpret_cast<T*>(static_cast<std::byte*>(region_.base()) + offset_);
    ORVO_TRACE(9, "~AutoMemMove::AutoMemMove() ptr:{} moved from:{}", fmt::ptr(ptr_), from);
  }

private:
  T*& ptr_;
  Mem::Local const& region_;
  void const* base_;
  std::size_t offset_; ///< 0 for a pointer outside the region, whose first bytes are its header.
};

} // namespace Glarn
