// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/Encoding.h>

#include <array>
#include <memory>
#include <span>

namespace Zet::NboAttrLog {

/// A queue of bytes that never grows. What it holds, and the room it has left, each lie in at most
/// two stretches, which one system call can take together.
class RingBuffer {
public:
  using Stretches = std::array<std::span<char>, 2>;

  explicit RingBuffer(std::size_t capacity)
      : storage_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return size_; }
  std::size_t room() const { return capacity_ - size_; }
  bool empty() const { return size_ == 0; }

  Stretches filled() const { return stretches(head_, size_); }
  Stretches vacant() const { return stretches(wrapped(head_ + size_), room()); }

  /// Counts the first bytes of `vacant` as filled.
  void commit(std::size_t count) { size_ += count; }

  /// Drops the first bytes of `filled`.
  void consume(std::size_t count) {
    size_ -= count;
    // Starting over keeps a lightly used buffer in one stretch and in few cache lines.
    head_ = empty() ? 0 : wrapped(head_ + count);
  }

  /// The bytes must fit.
  void append(Bytes bytes);

  /// The first `count` bytes: in place, or copied to `spare` if they wrap around.
  Bytes front(std::size_t count, std::span<char> spare) const {
    if (count <= capacity_ - head_)
      return {storage_.get() + head_, count};
    return copyFront(count, spare);
  }

private:
  Bytes copyFront(std::size_t count, std::span<char> spare) const;

  std::size_t wrapped(std::size_t index) const {
    return index < capacity_ ? index : index - capacity_;
  }

  Stretches stretches(std::size_t start, std::size_t count) const {
    std::size_t const first = std::min(count, capacity_ - start);
    return {{{storage_.get() + start, first}, {storage_.get(), count - first}}};
  }

  std::unique_ptr<char[]> storage_;
  std::size_t capacity_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

} // namespace Zet::NboAttrLog
