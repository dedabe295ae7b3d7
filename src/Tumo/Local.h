// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Local.h>
#include <Orvo/Debug.h>
#include <Orvo/Exception.h>
#include <Orvo/Util.h>
#include <Tumo/Interface.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace Tumo {

/// An array in a local region, so that one as large as a table does not burden the heap. When it
/// cannot grow it throws Orvo::MemoryResourceException and stays as it was.
template <class T>
class Local final : public Interface<T>, public Orvo::Debuggable {
  static_assert(std::is_trivially_copyable_v<T>, "the region moves its elements as bytes");

public:
  Local() : Local(0, T{}) {}

  Local(std::uint32_t members, T const& fill)
      : Debuggable("Tumo::Local<" + Orvo::typeName<T>() + ">"), region_(debugHandler()) {
    doResize(std::max(members, 1U));
    std::fill_n(data(), members, fill);
    members_ = members;
  }

  void push(T const& element) override {
    T const copy = element; // It may lie in this array, which may move.
    if (members_ == capacity())
      doResize(std::max(Mem::multiplyOverflowCheck(members_, 2), 1U));
    data()[members_++] = copy;
  }

  void pop() override { --members_; }
  T const& get(std::uint32_t index) const override { return data()[index]; }
  T& get(std::uint32_t index) override { return data()[index]; }
  std::uint32_t members() const override { return members_; }

  void capacityIs(std::uint32_t members) override {
    if (members > capacity())
      doResize(members);
    if (members > members_)
      std::fill(data() + members_, data() + members, T{});
    members_ = members;
  }

  /// For a large array that is read at random, where finding a page costs as much as reading it.
  /// Empties the array, since the hint holds only for a region mapped anew.
  void preferHugePages() {
    region_.preferHugePages();
    region_.resize(0);
    members_ = 0;
  }

  /// How many elements there is room for.
  std::uint32_t capacity() const { return region_.size() / sizeof(T); }

  void doResize(std::uint32_t n) {
    if (!region_.resize(Mem::multiplyOverflowCheck(n, sizeof(T))) && n > 0) {
      ORVO_THROW(Orvo::MemoryResourceException, "Tumo::Local::doResize( n={} ) unable to resize",
                 n);
    }
    members_ = std::min(members_, n);
  }

private:
  T* data() const { return static_cast<T*>(region_.base()); }

  Mem::Local region_;
  std::uint32_t members_ = 0;
};

} // namespace Tumo
