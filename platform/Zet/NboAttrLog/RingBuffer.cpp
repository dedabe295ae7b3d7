// SPDX-License-Identifier: Apache-2.0
#include <Zet/NboAttrLog/RingBuffer.h>

#include <algorithm>

namespace Zet::NboAttrLog {

void RingBuffer::append(Bytes bytes) {
  auto const [first, second] = stretches(wrapped(head_ + size_), bytes.size());
  bytes.copy(first.data(), first.size());
  bytes.copy(second.data(), second.size(), first.size());
  commit(bytes.size());
}

Bytes RingBuffer::copyFront(std::size_t count, std::span<char> spare) const {
  auto const [first, second] = stretches(head_, count);
  std::ranges::copy(second, std::ranges::copy(first, spare.begin()).out);
  return {spare.data(), count};
}

} // namespace Zet::NboAttrLog
