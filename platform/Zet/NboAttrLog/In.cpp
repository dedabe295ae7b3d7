// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/In.h>

namespace Zet::NboAttrLog {
namespace {

// Cuts the next whole record out of the received bytes and checks its frame before showing it. The
// record stays in the buffer while its payload is read, and the following call to nextHeader
// consumes it. An incomplete record is left in place, so the call can be repeated as more arrives.
bool isValid(MsgHeader const& header, std::size_t payloadSize) {
  return header.variableLength <= 1 && header.length == (header.variableLength ? 0 : payloadSize) &&
         (header.linkTag == 0 || header.linkTag == childLinkTag) &&
         (header.extraFlag == 0 || header.extraFlag == questionFlag);
}

} // namespace

std::optional<MsgHeader> In::nextHeader() {
  // Zeroing the size keeps a later call from consuming the same record twice.
  buffer_.consume(std::exchange(currentSize_, 0));
  payload_ = Decoder();
  if (buffer_.size() < sizeof(RecordSize))
    return std::nullopt;
  std::size_t const size = Decoder(buffer_.front(sizeof(RecordSize), spare_)).next<RecordSize>();
  // The lower bound also keeps the payload size from wrapping: 30 bytes leave 30 - 26 = 4.
  if (size < emptyRecordSize || size > maxRecordSize)
    Orvo::raise<AttrLogRecordException>("a record cannot have {} bytes", size);
  if (buffer_.size() < size)
    return std::nullopt;

  Decoder frame(buffer_.front(size, spare_).substr(sizeof(RecordSize)));
  auto const header = frame.next<MsgHeader>();
  bool const opened = frame.next<TransactToken>() == TransactToken::open;
  Bytes const payload = frame.take(size - emptyRecordSize);
  bool const closed = frame.next<TransactToken>() == TransactToken::close;
  if (!opened || !closed || !isValid(header, payload.size()))
    throw AttrLogRecordException("a record has a broken frame");

  currentSize_ = size;
  payload_ = Decoder(payload);
  return header;
}

} // namespace Zet::NboAttrLog
