// SPDX-License-Identifier: Apache-2.0
#include <Zet/NboAttrLog/Demuxer.h>
#include <Zet/NboAttrLog/Out.h>

namespace Zet::NboAttrLog {

// Builds each record in fixed storage and appends it to the buffer only when it is complete and
// fits, so a failed write leaves the buffer unchanged.
Out::Out(Demuxer& demuxer, std::size_t capacity, String peerName)
    : demuxer_(&demuxer),
      reverseLog_(allocate<In>(capacity)),
      peerName_(std::move(peerName)),
      buffer_(capacity) {}

Encoder& Out::nextHeaderIs(MsgHeader const& header) {
  record_.clear();
  return record_ << RecordSize{} << header << TransactToken::open;
}

void Out::commit() {
  Bytes const record = record_.bytes();
  if (record.size() > buffer_.room())
    throw AttrLogRecordException("the outbound log is full");
  // The size is known only now, so it overwrites the zero that nextHeaderIs put at the front.
  Encoder size(storage_);
  size << static_cast<RecordSize>(record.size());

  bool const wasEmpty = buffer_.empty();
  buffer_.append(record);
  ++records_;
  if (wasEmpty && demuxer_)
    demuxer_->wake();
}

void Out::writeAcknowledgement() {
  nextHeaderIs({connectionEntityId, Message::acknowledgement})
      << unsentAcknowledgement_ << TransactToken::close;
  commit();
  // Cleared only after the commit, so an acknowledgement that raises stays owed.
  unsentAcknowledgement_ = 0;
}

} // namespace Zet::NboAttrLog
