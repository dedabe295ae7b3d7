// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/FlowIn.h>

namespace Zet::NboAttrLog {

// Collects what one entity has received only in part. The pieces of a string must arrive in order
// and claim the same total length, and the text leaves the map once that length is reached. An
// empty payload stands for a whole empty string.
std::optional<std::string> FlowIn::pieceIs(AttributeId attribute, Decoder& payload) {
  bool const isEmptyString = payload.remaining() == 0;
  std::size_t const length = isEmptyString ? 0 : payload.next<std::uint32_t>();
  std::size_t const offset = isEmptyString ? 0 : payload.next<std::uint32_t>();
  Bytes const piece = payload.take(payload.remaining());
  if (length > maxStringLength) {
    Orvo::raise<AttrLogRecordException>("a string of {} bytes is over the limit of {}", length,
                                        maxStringLength);
  }

  // The text grows as it arrives: a length that is merely claimed costs no memory.
  Partial& partial = partial_[attribute];
  if (offset == 0)
    partial = {length, {}};
  // With a length of 10, a piece of 6 bytes at offset 0 must be followed by one at offset 6 of at
  // most 4 bytes. The offset is checked first, so the subtraction cannot wrap.
  if (length != partial.length || offset != partial.text.size() || piece.size() > length - offset)
    Orvo::raise<AttrLogRecordException>("a piece at offset {} does not fit its string", offset);
  partial.text += piece;
  if (partial.text.size() < length)
    return std::nullopt;
  return std::move(partial_.extract(attribute).mapped().text);
}

void FlowIn::unconfirmedDel(Slot slot) {
  if (auto const at = unconfirmed_.find(slot); at != unconfirmed_.end())
    unconfirmed_.erase(at);
}

void FlowIn::attributeDel(AttributeId attribute) {
  partial_.erase(attribute);
  // The range ends before the next attribute's first slot. An open listing is left as it is.
  unconfirmed_.erase(unconfirmed_.lower_bound(Slot{attribute, {}}),
                     unconfirmed_.lower_bound(Slot{attribute + 1, {}}));
}

} // namespace Zet::NboAttrLog
