// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/Schema.h>

#include <map>
#include <set>

namespace Zet::NboAttrLog {

/// What has arrived for one entity but cannot be applied until more has.
class FlowIn {
public:
  bool empty() const { return partial_.empty() && unconfirmed_.empty() && listings_.empty(); }

  /// Reads one piece of a string, and returns the string if that was its last. A first piece
  /// replaces whatever came before, so two values are never joined.
  std::optional<std::string> pieceIs(AttributeId attribute, Decoder& payload);

  /// The entries of a value collection that the peer's listing has not named so far.
  bool unconfirmed(Slot slot) const { return unconfirmed_.contains(slot); }
  void unconfirmedIs(Slot slot) { unconfirmed_.insert(stored(slot)); }
  void unconfirmedDel(Slot slot);

  /// The peer lists what it holds of the attribute. Each returns whether it changed anything.
  bool listingIs(AttributeId attribute) { return listings_.insert(attribute).second; }
  bool listingDel(AttributeId attribute) { return listings_.erase(attribute) != 0; }

  /// Forgets the attribute's pieces and entries.
  void attributeDel(AttributeId attribute);

private:
  struct Partial {
    std::size_t length = 0;
    std::string text;
  };

  std::map<AttributeId, Partial> partial_;
  std::set<StoredSlot, std::less<>> unconfirmed_;
  std::set<AttributeId> listings_;
};

} // namespace Zet::NboAttrLog
