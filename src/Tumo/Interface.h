// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace Tumo {

/// A growable array. No index is checked, and an empty array must not be popped.
template <class T>
class Interface {
public:
  virtual ~Interface() = default;

  virtual void push(T const& element) = 0;
  virtual void pop() = 0;
  virtual T const& get(std::uint32_t index) const = 0;
  virtual T& get(std::uint32_t index) = 0;
  virtual std::uint32_t members() const = 0;
  /// Sets the number of elements; those that it adds are zero.
  virtual void capacityIs(std::uint32_t members) = 0;
};

} // namespace Tumo
