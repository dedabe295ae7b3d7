// SPDX-License-Identifier: Apache-2.0
#pragma once

// The frame that every record of the attribute log has. docs/replication.md gives the payloads.

#include <Zet/NboAttrLog/Encoding.h>
#include <Zet/PtrInterface.h>

namespace Zet {

/// Names an entity on one connection. None is ever given to a second entity.
using EntityId = std::uint64_t;

namespace NboAttrLog {

inline constexpr std::uint8_t protocolVersion = 1;

inline constexpr EntityId noEntityId = 0;
/// The addressee of the records that concern the whole connection.
inline constexpr EntityId connectionEntityId = 1;

/// The framework's own records. Their identifiers lie below those of any attribute.
namespace Message {
inline constexpr AttributeId hello = 0x80;
inline constexpr AttributeId acknowledgement = 0x81;
inline constexpr AttributeId syncMode = 0x87;
inline constexpr AttributeId entityCreation = 0x88;
inline constexpr AttributeId transaction = 0x89;
inline constexpr AttributeId attributeChoice = 0x90;
} // namespace Message

/// The `linkTag` of a record that gives a child or a member its identifier.
inline constexpr std::uint32_t childLinkTag = 0x97;
/// The `extraFlag` of a record that asks for the receiver's state rather than changes it.
inline constexpr std::uint8_t questionFlag = 1;

struct MsgHeader {
  EntityId entityId = noEntityId;
  /// Negated in a deletion.
  AttributeId attrId = 0;
  /// Zero where the payload has the same `length` in every such record.
  std::uint8_t variableLength = 1;
  std::uint32_t length = 0;
  std::uint32_t linkTag = 0;
  std::uint8_t extraFlag = 0;

  bool operator==(MsgHeader const&) const = default;
};

/// Where each field of a header lies. A header has no padding on the wire.
namespace HeaderAt {
inline constexpr std::size_t entityId = 0;
inline constexpr std::size_t attrId = entityId + sizeof(EntityId);
inline constexpr std::size_t variableLength = attrId + sizeof(AttributeId);
inline constexpr std::size_t length = variableLength + sizeof(std::uint8_t);
inline constexpr std::size_t linkTag = length + sizeof(std::uint32_t);
inline constexpr std::size_t extraFlag = linkTag + sizeof(std::uint32_t);
} // namespace HeaderAt

inline constexpr std::size_t msgHeaderSize = HeaderAt::extraFlag + sizeof(std::uint8_t);

// A header is put together and taken apart as one piece, so that a record costs one bound check
// for it rather than one for each field.

inline Encoder& operator<<(Encoder& out, MsgHeader const& h) {
  std::span<char> const bytes = out.extend(msgHeaderSize);
  encodeAt(bytes, HeaderAt::entityId, h.entityId);
  encodeAt(bytes, HeaderAt::attrId, h.attrId);
  encodeAt(bytes, HeaderAt::variableLength, h.variableLength);
  encodeAt(bytes, HeaderAt::length, h.length);
  encodeAt(bytes, HeaderAt::linkTag, h.linkTag);
  encodeAt(bytes, HeaderAt::extraFlag, h.extraFlag);
  return out;
}

inline Decoder& operator>>(Decoder& in, MsgHeader& h) {
  Bytes const bytes = in.take(msgHeaderSize);
  h.entityId = decodeAt<EntityId>(bytes, HeaderAt::entityId);
  h.attrId = decodeAt<AttributeId>(bytes, HeaderAt::attrId);
  h.variableLength = decodeAt<std::uint8_t>(bytes, HeaderAt::variableLength);
  h.length = decodeAt<std::uint32_t>(bytes, HeaderAt::length);
  h.linkTag = decodeAt<std::uint32_t>(bytes, HeaderAt::linkTag);
  h.extraFlag = decodeAt<std::uint8_t>(bytes, HeaderAt::extraFlag);
  return in;
}

/// The bytes on either side of a payload.
enum class TransactToken : std::uint8_t { open = 1, close = 3 };

/// The byte before each part of an entity-creation record.
enum class PayloadSection : std::uint8_t { type = 1, arguments = 3, identifier = 4 };

/// A record begins with its whole size.
using RecordSize = std::uint16_t;
inline constexpr std::size_t emptyRecordSize = 26;
static_assert(emptyRecordSize == sizeof(RecordSize) + msgHeaderSize + 2 * sizeof(TransactToken));

/// A string attribute travels in pieces, so that a long one needs no more buffer than a short one.
inline constexpr std::size_t maxStringLength = std::size_t{1} << 20;
inline constexpr std::size_t maxPieceLength = 16000;

inline constexpr std::size_t maxRecordSize = 16384;

} // namespace NboAttrLog
} // namespace Zet
