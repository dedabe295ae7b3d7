// SPDX-License-Identifier: Apache-2.0
#include <Zet/NboAttrLog/FlowOut.h>

#include <algorithm>

namespace Zet::NboAttrLog {

// Keeps the marks of what a peer is owed: a bit for each attribute of the schema, and a map of
// marked keys for collections. A value's bit means owed but a collection's means sent whole, so
// the methods branch on the kind. An attribute outside the schema has an empty mask, so setting
// its bit changes nothing.
std::uint32_t FlowOut::maskOf(AttributeId attribute) const {
  auto const attributes = schema_.attributes;
  auto const at = std::ranges::find(attributes, attribute, &LoggedAttribute::id);
  // The first attribute gets 2 and the third 2 << 2 = 8.
  return at == attributes.end() ? 0 : 2U << (at - attributes.begin());
}

void FlowOut::bitIs(AttributeId attribute, bool on) {
  bits_ = on ? bits_ | maskOf(attribute) : bits_ & ~maskOf(attribute);
}

FlowOut::FlowOut(Schema const& schema, AttributeId from) : schema_(schema), attrId_(from) {
  for (LoggedAttribute const* const attribute : schema.attributes) {
    bool const owed = static_cast<std::uint32_t>(from) <= static_cast<std::uint32_t>(attribute->id);
    // Starting from 200, a value with id 210 gets its bit set and a collection with id 210 gets it
    // cleared, as both are owed. For id 190 it is the reverse.
    bitIs(attribute->id, owed != attribute->isCollection());
  }
}

bool FlowOut::hasDirtyAttributes() const {
  return valueIter_ || !pendingAbort_.empty() || !dirtyKeys_.empty() ||
         std::ranges::any_of(schema_.attributes, [this](LoggedAttribute const* attribute) {
           return bit(attribute->id) != attribute->isCollection();
         });
}

bool FlowOut::dirty(LoggedAttribute const& attribute, Bytes key) const {
  return attribute.isCollection() ? dirtyKeys_.contains(Slot{attribute.id, key})
                                  : bit(attribute.id);
}

void FlowOut::dirtyIs(LoggedAttribute const& attribute, Bytes key, bool value) {
  // A key marked false still counts as dirty, which tests only for presence. The false comes back
  // from dirtyDel.
  if (attribute.isCollection())
    dirtyKeys_.insert_or_assign(stored({attribute.id, key}), value);
  else
    bitIs(attribute.id, value);
}

bool FlowOut::dirtyDel(LoggedAttribute const& attribute, Bytes key) {
  if (!attribute.isCollection()) {
    bool const was = bit(attribute.id);
    bitIs(attribute.id, false);
    return was;
  }
  auto const at = dirtyKeys_.find(Slot{attribute.id, key});
  return at != dirtyKeys_.end() && dirtyKeys_.extract(at).mapped();
}

std::optional<std::string> FlowOut::firstDirtyKey(LoggedAttribute const& attribute) const {
  auto const at = dirtyKeys_.lower_bound(Slot{attribute.id, {}});
  // If this collection has no marked key, the search stops at a later attribute's key or at the
  // end.
  if (at == dirtyKeys_.end() || at->first.attribute != attribute.id)
    return std::nullopt;
  return at->first.key;
}

bool FlowOut::replacedDel(Slot slot) {
  auto const at = replaced_.find(slot);
  if (at == replaced_.end())
    return false;
  replaced_.erase(at);
  return true;
}

} // namespace Zet::NboAttrLog
