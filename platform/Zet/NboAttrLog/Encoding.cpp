// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/Encoding.h>

namespace Zet::NboAttrLog {
namespace {

void checkNameLength(std::size_t length) {
  if (length > maxNameLength) {
    Orvo::raise<AttrLogRecordException>("a name of {} bytes is over the limit of {}", length,
                                        maxNameLength);
  }
}

} // namespace

void Encoder::overflow(std::size_t capacity) {
  Orvo::raise<AttrLogRecordException>("a record or key is over its limit of {} bytes", capacity);
}

void Decoder::truncated() { throw AttrLogRecordException("a record is truncated"); }

void Decoder::skipTo(std::size_t position) {
  // Both ends of the range are allowed: at position 4 of 10 bytes, 4 to 10 pass, while 3 and 11
  // raise and leave the position unmoved.
  if (position < position_ || position > bytes_.size())
    Orvo::raise<AttrLogRecordException>("offset {} points backwards or out of its record",
                                        position);
  position_ = position;
}

void Decoder::expectEnd() const {
  if (remaining() != 0)
    Orvo::raise<AttrLogRecordException>("a record has {} bytes too many", remaining());
}

Decoder& operator>>(Decoder& in, bool& value) {
  auto const byte = in.next<std::uint8_t>();
  // Taking 2 as true would give one value two encodings, and equal keys could then differ in their
  // bytes.
  if (byte > 1)
    Orvo::raise<AttrLogRecordException>("{} is neither true nor false", byte);
  value = byte != 0;
  return in;
}

Encoder& operator<<(Encoder& out, String const& text) {
  // Must precede the cast to 16 bits, which would send a length of 65537 as 1.
  checkNameLength(text.size());
  // If only the text lacks room, its two length bytes stay in the encoder when this raises.
  return (out << static_cast<std::uint16_t>(text.size())).append(text);
}

Decoder& operator>>(Decoder& in, String& text) {
  std::size_t const length = in.next<std::uint16_t>();
  // An excessive length is refused as such, before `take` can find the record too short.
  checkNameLength(length);
  text = in.take(length);
  return in;
}

} // namespace Zet::NboAttrLog
