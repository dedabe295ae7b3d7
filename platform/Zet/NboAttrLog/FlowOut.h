// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/Schema.h>

#include <map>
#include <set>

namespace Zet::NboAttrLog {

/// What one entity still owes one peer. It holds marks and places, never values: whatever is owed
/// is read from the entity when there is room for it.
class FlowOut : public PtrInterface {
public:
  /// Start a flow-out from one of these, or from the first attribute that it is to owe.
  static constexpr AttributeId owesEverything = 0;
  static constexpr AttributeId owesNothing = 0x7fffffff;

  /// A data bit: the peer needs the end of a collection's listing, but none of its members.
  static constexpr std::uint8_t skipWholePassBit = 0x04;
  /// A data bit: a link of the current attribute could not be written yet.
  static constexpr std::uint8_t retryBit = 0x10;

  /// How far a string has been written.
  struct ValueIter {
    AttributeId attribute;
    std::size_t position;
    /// The entity's `textStores` then. A text stored since, announced or not and however alike, is
    /// not sent as the rest of the one begun.
    std::uint64_t textStores;
  };

  FlowOut(Schema const& schema, AttributeId from);

  bool hasDirtyAttributes() const;

  /// Bit n, from 1, belongs to the n-th replicated attribute. It says of a value or a child that
  /// its record is owed, but of a collection that it has been sent whole.
  std::uint32_t bits() const { return bits_; }
  bool bit(AttributeId attribute) const { return (bits_ & maskOf(attribute)) != 0; }
  void bitIs(AttributeId attribute, bool on);

  /// The mark of a value, a child or one key of a collection.
  bool dirty(LoggedAttribute const& attribute, Bytes key) const;
  void dirtyIs(LoggedAttribute const& attribute, Bytes key, bool value = true);
  /// Returns what the mark held, or false if there was none.
  bool dirtyDel(LoggedAttribute const& attribute, Bytes key);

  /// The least marked key of a collection.
  std::optional<std::string> firstDirtyKey(LoggedAttribute const& attribute) const;

  /// Notes that the one record owed for a child or member stands for a deletion as well.
  void replacedIs(Slot slot) { replaced_.insert(stored(slot)); }
  bool replacedDel(Slot slot);

  /// The attribute that was last marked or resent.
  AttributeId attrId() const { return attrId_; }
  void attrIdIs(AttributeId attribute) { attrId_ = attribute; }

  /// Where the next resend pass starts.
  AttributeId resumeAt() const { return resumeAt_; }
  void resumeAtIs(AttributeId attribute) { resumeAt_ = attribute; }

  std::uint8_t zetDataBits() const { return dataBits_; }
  void zetDataBitsIs(std::uint8_t bits) { dataBits_ = bits; }
  bool retry() const { return (dataBits_ & retryBit) != 0; }

  /// The next key of a collection that has been sent in part.
  std::optional<std::string> const& bookmark() const { return bookmark_; }
  void bookmarkIs(std::optional<std::string> key) { bookmark_ = std::move(key); }

  std::optional<ValueIter> const& valueIter() const { return valueIter_; }
  void valueIterIs(std::optional<ValueIter> iter) { valueIter_ = iter; }
  bool hasValueIter(AttributeId attribute) const {
    return valueIter_ && valueIter_->attribute == attribute;
  }

  /// The strings of which the peer holds a part that will never be finished.
  std::set<AttributeId> const& pendingAbort() const { return pendingAbort_; }
  void pendingAbortIs(AttributeId attribute) { pendingAbort_.insert(attribute); }
  void pendingAbortDel(AttributeId attribute) { pendingAbort_.erase(attribute); }

protected:
  Schema const& schema() const { return schema_; }

private:
  std::uint32_t maskOf(AttributeId attribute) const;

  Schema const& schema_;
  std::uint32_t bits_ = 0;
  std::map<StoredSlot, bool, std::less<>> dirtyKeys_;
  std::set<StoredSlot, std::less<>> replaced_;
  AttributeId attrId_;
  AttributeId resumeAt_ = owesEverything;
  std::uint8_t dataBits_ = 0;
  std::optional<std::string> bookmark_;
  std::optional<ValueIter> valueIter_;
  std::set<AttributeId> pendingAbort_;
};

} // namespace Zet::NboAttrLog
