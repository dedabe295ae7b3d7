// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/Record.h>
#include <Zet/NboAttrLog/RingBuffer.h>

#include <optional>

namespace Zet::NboAttrLog {

/// The inbound log: cuts the bytes that have arrived into records, and shows one at a time.
class In final : public PtrInterface {
public:
  explicit In(std::size_t capacity) : buffer_(capacity) {}

  /// Where the transport puts what it receives.
  RingBuffer& buffer() { return buffer_; }

  /// Drops the current record and moves to the next, if all of that has arrived. Raises
  /// `AttrLogRecordException` for a broken frame.
  std::optional<MsgHeader> nextHeader();

  /// The current record's payload. Bytes taken from it last until the next header.
  Decoder& payload() { return payload_; }
  EntityId nextEntityId() { return payload_.next<EntityId>(); }

private:
  RingBuffer buffer_;
  std::size_t currentSize_ = 0;
  Decoder payload_;
  /// Holds a record that wraps around the end of the buffer.
  char spare_[maxRecordSize];
};

} // namespace Zet::NboAttrLog
