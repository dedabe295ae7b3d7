// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/Schema.h>

#include <deque>
#include <map>

namespace Zet::NboAttrLog {

/// The changes that a mounting end has written and the sharing end has not acknowledged. They fit
/// in the buffers between the two, which bounds their number.
class InFlight {
public:
  bool empty() const { return order_.empty(); }

  bool contains(EntityId entity, Slot slot) const {
    return !empty() && latest_.contains({entity, stored(slot)});
  }

  void add(EntityId entity, Slot slot, std::uint64_t record) {
    order_.emplace_back(record, latest_.insert_or_assign({entity, stored(slot)}, record).first);
  }

  /// Forgets the changes up to and including this record.
  void acknowledge(std::uint64_t record) {
    for (; !order_.empty() && order_.front().first <= record; order_.pop_front()) {
      auto const& [number, change] = order_.front();
      if (change->second == number)
        latest_.erase(change);
    }
  }

private:
  /// The number of the latest record for each slot.
  using Latest = std::map<std::pair<EntityId, StoredSlot>, std::uint64_t>;

  Latest latest_;
  std::deque<std::pair<std::uint64_t, Latest::iterator>> order_;
};

} // namespace Zet::NboAttrLog
