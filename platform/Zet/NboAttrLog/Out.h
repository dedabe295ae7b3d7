// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/In.h>

namespace Zet::NboAttrLog {

class Demuxer;

/// The outbound log: whole records in a bounded buffer, waiting for the transport. A record that
/// raises leaves nothing of itself there.
class Out final : public PtrInterface {
public:
  /// The room below which writers hold back. It covers the longest record and the markers and
  /// acknowledgement that may come with it, so a writer that has asked once need not ask again.
  static constexpr std::size_t reserve = 2 * maxRecordSize;
  static constexpr std::size_t minCapacity = 2 * reserve;

  Out(Demuxer& demuxer, std::size_t capacity, String peerName);

  /// Null once the connection is lost.
  Demuxer* demuxer() const { return demuxer_; }
  Ptr<In> const& reverseLog() const { return reverseLog_; }
  String const& peerName() const { return peerName_; }

  /// Where the transport takes what it sends.
  RingBuffer& buffer() { return buffer_; }
  std::size_t writableBytes() const { return buffer_.room(); }
  /// Whether a writer may go on. Not while the peer lags so far in acknowledging that this end
  /// would have more records to remember than a buffer holds.
  bool hasSufficientBuffer() const {
    return writableBytes() >= reserve && records_ - acknowledged_ <= maxUnacknowledged_;
  }

  /// How many records have been written. It is also the number of the latest.
  std::uint64_t records() const { return records_; }

  /// Raises `AttrLogRecordException` if the record is too long for the protocol or for the buffer.
  template <class... Values>
  void write(MsgHeader const& header, Values const&... payload) {
    acknowledge();
    (nextHeaderIs(header) << ... << payload) << TransactToken::close;
    commit();
  }

  /// Has the peer told, ahead of whatever is written next, that so many of its records are applied.
  void acknowledgementIs(std::uint64_t records) { unsentAcknowledgement_ = records; }
  bool owesAcknowledgement() const { return unsentAcknowledgement_ != 0; }
  void acknowledge() {
    if (owesAcknowledgement())
      writeAcknowledgement();
  }

private:
  friend Demuxer;

  Encoder& nextHeaderIs(MsgHeader const& header);
  void commit();
  void writeAcknowledgement();

  Demuxer* demuxer_;
  Ptr<In> reverseLog_;
  String peerName_;
  RingBuffer buffer_;
  std::uint64_t records_ = 0;
  std::uint64_t unsentAcknowledgement_ = 0;
  /// Of this end's records, by the peer, where it acknowledges them.
  std::uint64_t acknowledged_ = 0;
  std::uint64_t maxUnacknowledged_ = UINT64_MAX;
  char storage_[maxRecordSize];
  Encoder record_{storage_};
};

} // namespace Zet::NboAttrLog
