// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ReaderCounters.h>
#include <Glarn/ShadowSlot.h>
#include <Glarn/SlotCounters.h>
#include <Mem/Local.h>
#include <Orvo/Debug.h>
#include <Orvo/Util.h>

#include <cstddef>
#include <cstdint>

namespace Glarn {

/// The buckets and chains of a shadow's index: all of it that needs no key.
///
/// A bucket is named by the top bits of the reversed hash and its chain is sorted, so the buckets
/// in turn list the members in the table's own order, whatever their number. There are never more
/// members than half the buckets. The buckets are resized before the change that calls for it: when
/// that fails, no member has come or gone.
class ShadowChains : public Orvo::Debuggable {
public:
  /// Keeps `counters.members` and the slot counters in step with the slots that are linked.
  ShadowChains(Orvo::Platform::DebugHandler& handler, ReaderCounters& counters,
               SlotCounters& slotCounters);

  /// Until this has succeeded, and after `release`, the index is empty and takes no member.
  bool initialize();
  /// Forgets every member without touching its slot, and gives the buckets back.
  void release();

  /// Follows the slot array, which has moved by so many bytes.
  void patch(std::ptrdiff_t delta);

  /// Takes a member out and leaves the buckets as they are, so it cannot fail.
  void unlink(std::uint32_t slotIndex, ShadowLink& slot);

  std::uint32_t numBuckets() const { return numBuckets_; }

protected:
  ~ShadowChains() = default;

  std::uint32_t bucketOf(std::uint32_t rhash) const { return rhash >> (32 - bucketFactor_); }
  ShadowLink** headOf(std::uint32_t rhash) const { return &buckets_[bucketOf(rhash)]; }

  /// The first member from this bucket on, or null.
  ShadowLink* firstFrom(std::uint32_t bucket) const {
    for (; bucket < numBuckets_; ++bucket)
      if (buckets_[bucket] != nullptr)
        return buckets_[bucket];
    return nullptr;
  }

  /// Resize the buckets if one member more, or one fewer, calls for it. True if they grew.
  bool growForInsertion();
  void shrinkForRemoval();

  /// Links a new member in front of whatever `link` points at.
  void insert(ShadowLink** link, std::uint32_t slotIndex, ShadowLink& slot);
  /// Puts `slot` in the place of `old`, which is left empty.
  void replace(std::uint32_t oldIndex, ShadowLink& old, std::uint32_t slotIndex, ShadowLink& slot);

  ReaderCounters& counters_;

private:
  void grow();
  void shrink();
  void splitBucket(std::uint32_t bucket);

  SlotCounters& slotCounters_;
  /// The base-2 logarithm of numBuckets_.
  std::uint32_t bucketFactor_ = 1;
  std::uint32_t numBuckets_ = 2;
  ShadowLink** buckets_;
  Mem::Local bucketsMem_;
};

/// The hash index over a shadow's slots. All slots handed to it must lie in one array.
template <class Slot>
class ShadowHashMap : public ShadowChains {
  using K = typename Slot::Key;
  using Operations = Ops<K, typename Slot::Value>;

public:
  using ShadowChains::ShadowChains;

  Slot const* find(K const& key) const {
    std::uint32_t const rhash = rhashOf(key);
    for (ShadowLink const* link = *headOf(rhash); link && link->rhash <= rhash; link = link->next)
      if (link->rhash == rhash && slotOf(link)->key() == key)
        return slotOf(link);
    return nullptr;
  }

  /// Indexes a slot that is empty or already linked under its key. If another slot holds the key,
  /// it is emptied. Returns whether the owner should hear of it: for a key that stays where it is,
  /// `updated` decides.
  bool write(std::uint32_t slotIndex, Slot& slot, bool updated) {
    slot.rhash = rhashOf(slot.key());
    ++counters_.indexWrites;
    ORVO_TRACE(8, "ShadowHashMap::write() slotIndex:{} key:{}", slotIndex, slot.key());
    if (slot.linked()) {
      ORVO_TRACE(8, "ShadowHashMap::write() no index update needed");
      return updated;
    }
    ShadowLink** link = seek(slot.rhash, slot.key());
    if (holdsKey(*link, slot.rhash, slot.key()))
      return move(static_cast<Slot&>(**link), slotIndex, slot);
    if (growForInsertion())
      link = seek(slot.rhash, slot.key());
    insert(link, slotIndex, slot);
    return true;
  }

  /// False if the slot was empty.
  bool remove(std::uint32_t slotIndex, Slot& slot) {
    if (!slot.linked()) {
      ORVO_TRACE(9, "ShadowHashMap::remove() dead slot {}", slotIndex);
      return false;
    }
    ORVO_TRACE(8, "ShadowHashMap::remove() slot:{} prev->next:{} next:{} occupied:{} key:{}",
               slotIndex, indexOf(*slot.previous, slotIndex, slot),
               indexOf(slot.next, slotIndex, slot), counters_.members, slot.key());
    shrinkForRemoval();
    unlink(slotIndex, slot);
    return true;
  }

  /// The first member from this bucket on, or null.
  Slot const* first(std::uint32_t bucket) const { return slotOf(firstFrom(bucket)); }

  Slot const* successor(Slot const& member) const {
    return member.next ? slotOf(member.next) : first(bucketOf(member.rhash) + 1);
  }

  /// The first member after `key`, which need not be one. A hint that holds the key saves the
  /// search.
  Slot const* next(K const& key, Slot const* hint) const {
    if (hint && hint->linked() && hint->key() == key)
      return successor(*hint);
    ++counters_.slowNexts;
    std::uint32_t const rhash = rhashOf(key);
    ShadowLink const* link = *seek(rhash, key);
    if (holdsKey(link, rhash, key))
      link = link->next;
    return link ? slotOf(link) : first(bucketOf(rhash) + 1);
  }

private:
  static std::uint32_t rhashOf(K const& key) { return Orvo::Util::reverse(Operations::hash(key)); }
  static Slot const* slotOf(ShadowLink const* link) { return static_cast<Slot const*>(link); }

  static bool holdsKey(ShadowLink const* link, std::uint32_t rhash, K const& key) {
    return link && link->rhash == rhash && slotOf(link)->key() == key;
  }

  /// The index of a slot, worked out from that of another; 0 for null.
  static std::uint32_t indexOf(ShadowLink const* link, std::uint32_t knownIndex,
                               Slot const& known) {
    return link ? knownIndex + (slotOf(link) - &known) : 0;
  }

  /// The link that points at the key's slot, or at the place where it belongs.
  ShadowLink** seek(std::uint32_t rhash, K const& key) const {
    ShadowLink** link = headOf(rhash);
    while (*link && Operations::before((*link)->rhash, slotOf(*link)->key(), rhash, key))
      link = &(*link)->next;
    return link;
  }

  /// A record that the owner has not taken is news wherever it now lies.
  bool move(Slot& old, std::uint32_t slotIndex, Slot& slot) {
    bool changed = true;
    if constexpr (Slot::keepsValue)
      changed = old.unreported || !old.holds(slot.value);
    replace(indexOf(&old, slotIndex, slot), old, slotIndex, slot);
    return changed;
  }
};

} // namespace Glarn
