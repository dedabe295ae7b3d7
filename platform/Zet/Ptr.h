// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <concepts>
#include <cstddef>
#include <utility>

namespace Zet {

/// A counted reference to a `PtrInterface`. The count lies in the object, so a plain pointer to a
/// living object can always be turned into a `Ptr` again.
template <class T>
class Ptr {
public:
  using element_type = T;

  Ptr() = default;
  Ptr(std::nullptr_t) {}
  Ptr(T* object) : object_(object) {
    if (object_)
      object_->referencesInc();
  }
  Ptr(Ptr const& other) : Ptr(other.object_) {}
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

  template <class U>
    requires std::convertible_to<U*, T*>
  Ptr(Ptr<U> const& other) : Ptr(other.get()) {}

  ~Ptr() {
    if (object_)
      object_->referencesDec();
  }

  /// The old object is released last: its reactors may look at this pointer.
  Ptr& operator=(Ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  template <class U>
  bool operator==(Ptr<U> const& other) const {
    return object_ == other.get();
  }
  bool operator==(T const* other) const { return object_ == other; }

private:
  T* object_ = nullptr;
};

/// The same object as a `T`, or null if it is none.
template <class T, class U>
Ptr<T> dynamicCast(Ptr<U> const& object) {
  return dynamic_cast<T*>(object.get());
}

template <class T>
inline constexpr bool isPtr = false;
template <class T>
inline constexpr bool isPtr<Ptr<T>> = true;

} // namespace Zet
