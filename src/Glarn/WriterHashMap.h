// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/BucketWriter.h>
#include <Glarn/ChainCuts.h>
#include <Glarn/ChainJoins.h>
#include <Glarn/GrowthSchedule.h>
#include <Glarn/IterHint.h>
#include <Glarn/Operations.h>
#include <Glarn/RecordType.h>
#include <Glarn/SlotWriter.h>

#include <cstdint>

namespace Glarn {

/// The writer's hash index. All occupied slots form one list, ordered by reversed hash and then by
/// key, which the buckets only cut into chains. Doubling or halving the buckets therefore moves no
/// slot and changes no order, and readers can go on walking while it happens.
///
/// Both are set up ahead, over the changes before them (see `ChainCuts` and `ChainJoins`). A chain
/// that is joined ahead of a halving, or not yet cut after a doubling, runs on into its partner's:
/// the writer's walks and checks take that for the chain's end.
///
/// Only the writer's thread changes the files, so nothing here checks a version. Damage is reported
/// as `Orvo::CorruptionDetectedException`, and never repaired.
class WriterHashMap : public Orvo::Debuggable {
public:
  /// Where a key is, or belongs. It is good until the table is next changed or resized.
  struct Place {
    std::uint32_t hash;
    std::uint32_t bucket;
    SlotLink* previous; ///< The link that names the key's slot, or that a new slot would follow.
    SlotLink* current;  ///< The link of the last slot looked at; the bucket's head if none was.
    Slot* slot;         ///< Null if the key is absent.
    std::uint32_t previousSlot = noSlot; ///< The slot whose link `previous` is; none for the head.
  };

  WriterHashMap(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem,
                RecordType const& type, SlotWriterTable& slots, Writer::Counters& counters)
      : Debuggable(handler),
        buckets_(handler, rootPath, localMem, counters),
        cuts_(handler, buckets_, slots),
        joins_(handler, buckets_, slots),
        type_(type),
        slots_(slots),
        counters_(counters) {}

  BucketWriterTable& buckets() { return buckets_; }
  BucketWriterTable const& buckets() const { return buckets_; }

  /// Finds a key that is to be changed. `early` hears of each slot of the chain before that is
  /// read, so that the caller can start to fetch what the change of it will touch while the slot
  /// itself is still on its way.
  template <class K, class V, class Early>
  Place find(K const& key, Early const& early) const;
  template <class K, class V>
  V const* lookup(K const& key) const;

  /// The link that names the slot which holds this key, or null.
  SlotLink* linkTo(void const* key) const;
  /// The link that names this slot on the chain of its reversed hash, or null.
  SlotLink* linkNaming(std::uint32_t index) const;
  /// Start to fetch what `linkTo` reads for a key of this hash: the bucket's head, and, once that
  /// has come, the first slot of its chain. Unless they are inlined first, g++ takes them for
  /// functions without effect and drops the calls.
  [[gnu::always_inline]] void prefetchBucket(std::uint32_t hash) const {
    __builtin_prefetch(&buckets_[bucketOf(hash)]);
  }
  [[gnu::always_inline]] void prefetchChain(std::uint32_t hash) const {
    if (std::uint32_t const first = buckets_[bucketOf(hash)].next; first < slots_.capacity())
      __builtin_prefetch(&slots_[first]);
  }

  /// The first slot from this bucket on, and the first after a key that need not be in the table.
  /// At the end they return null and leave the hint alone.
  Slot const* first(std::uint32_t bucket, IterHint& hint) const;
  Slot const* next(void const* key, IterHint& hint) const;

  std::uint32_t growThreshold() const { return buckets_.count(); }
  std::uint32_t shrinkThreshold() const { return buckets_.count() / 4; }
  /// The occupancy below which a removal must first join a batch of chains, or halve the buckets.
  std::uint32_t workDueBelow() const { return halving_.dueBelow(); }
  /// Joins the batch of chains that is due. A batch that finds no memory throws, and leaves the
  /// rest to the halving once `giveUpPreparingShrink` has been called.
  void prepareShrink();
  void giveUpPreparingShrink() { halving_.giveUpPreparing(); }
  void growBuckets();
  void shrinkBuckets();
  /// Unmaps the buckets and forgets what was set up ahead.
  int detach();

  /// A doubling is set up ahead, a batch of buckets at a time (see `ChainCuts`), so that the
  /// insertion that publishes the count has nothing left to do but that; and a halving the same
  /// way, so that the removal that publishes it has nothing left to join. This plans both anew
  /// from the present count, and forgets the cuts set up so far. The joins are in the files, and
  /// stay.
  void planGrowth();
  /// Learns from the files which chains are joined, as an earlier writer may have left them. What
  /// else they hold is for the validator to judge.
  void learnJoins();
  /// A table that has grown past its configured size may now have a doubling to set up.
  void slotsGrew();
  /// Slots are about to move, which would leave cuts naming slots that are empty.
  void slotsMoving() {
    if (cuts_.prepared() != 0)
      planGrowth();
  }
  /// The occupancy from which an insertion must first call `prepareGrowth`.
  std::uint32_t workDueAt() const {
    return std::min(schedule_.dueAt(), joins_.joined() != 0 ? separateAt() : noSlot);
  }
  /// Sets up the batch of buckets that is due. It may move the buckets' mapping. A batch that finds
  /// no memory throws, and leaves the rest to the doubling once `giveUpPreparing` has been called.
  void prepareGrowth();
  void giveUpPreparing() { schedule_.giveUpPreparing(); }
  /// Gets all the memory that `growBuckets` needs, so that it cannot fail for want of it, at the
  /// insertion after which the count doubles. It may move the buckets' mapping.
  void reserveGrowth();
  /// Each change of a chain keeps what was set up ahead true to it: a join before the change is
  /// made, a cut once it is.
  void inserting(SlotLink const& previous, std::uint32_t index) {
    if (joins_.joined() != 0) [[unlikely]]
      joins_.inserting(previous, index);
  }
  void inserted(SlotLink const& previous, std::uint32_t index) {
    if (cuts_.prepared() != 0) [[unlikely]]
      cuts_.inserted(previous, index);
  }
  void removed(Place const& place, std::uint32_t index) {
    if (cuts_.prepared() != 0) [[unlikely]]
      cuts_.removed(place.bucket, index, place.previousSlot);
    if (joins_.joined() != 0) [[unlikely]]
      joins_.removed(place.bucket, index, place.previousSlot);
  }
  /// A slot that has just taken the place of another in its chain.
  void moved(std::uint32_t from, std::uint32_t to) {
    if (joins_.joined() != 0) [[unlikely]]
      joins_.moved(from, to);
  }

private:
  std::uint32_t bucketOf(std::uint32_t hash) const { return hash & (buckets_.count() - 1); }

  /// `operation` is the name that the error texts bear.
  template <class K, class V, class Early>
  Place search(K const& key, char const* operation, Early const& early) const;
  Slot& visit(SlotLink link, std::uint32_t steps, char const* operation) const;
  template <class K, class V>
  void checkPassedKeys(Place const& place, char const* operation) const;
  [[noreturn]] static void corruptKey(std::uint32_t index, char const* operation);
  static void checkRhash(Slot const& slot, std::uint32_t index, std::uint32_t hash,
                         char const* operation);
  void checkEnd(std::uint32_t bucket, char const* operation) const;
  void verifyNextBucket(std::uint32_t bucket, std::uint32_t next) const;
  bool crosses(std::uint32_t bucket, std::uint32_t own, std::uint32_t index) const;
  void checkOwnBucket(std::uint32_t& bucket, std::uint32_t hash, std::uint32_t index,
                      char const* operation) const;

  bool hintHolds(void const* key, IterHint const& hint) const;
  Slot const* followHint(void const* key, IterHint& hint) const;
  Slot const* searchNext(void const* key, IterHint& hint) const;
  Slot const* leaveBucket(void const* key, std::uint32_t bucket, SlotLink last,
                          IterHint& hint) const;
  bool comesAfter(Slot const& slot, std::uint32_t rhash, void const* key) const;

  std::uint32_t slotBefore(std::uint32_t bucket, std::uint32_t rhashBit,
                           char const* operation) const;
  SlotLink& linkOf(std::uint32_t bucket, std::uint32_t slot) const {
    return slot == noSlot ? buckets_[bucket] : slots_[slot].link;
  }
  void prepareBuckets(std::uint32_t end);
  void joinNext(char const* operation);
  void separate(std::uint32_t count);
  /// Joins are taken apart again once insertions have brought the table well above where they
  /// began, so that a table that moves to and fro about there does not do both all the time.
  std::uint32_t separateAt() const { return shrinkThreshold() + shrinkThreshold() / 2; }

  /// The chains that a batch joins: it waits for a few hundred slots, some microseconds.
  static constexpr std::uint32_t joinBatch = 256;

  BucketWriterTable buckets_;
  ChainCuts cuts_;
  ChainJoins joins_;
  GrowthSchedule schedule_;
  GrowthSchedule halving_;
  RecordType const& type_;
  SlotWriterTable& slots_;
  Writer::Counters& counters_;
};

/// The slot that a link names, as the `steps`th of a chain.
inline Slot& WriterHashMap::visit(SlotLink link, std::uint32_t steps, char const* operation) const {
  if (steps > slots_.capacity())
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "WriterHashMap::{}() hash chain cycle detected, slotCount:{} capacity:{}", operation, steps,
        slots_.capacity());
  Slot& slot = slots_[link.next];
  if (!slot.occupied())
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "WriterHashMap::{}() slot: {} not marked as occupied", operation, link.next);
  return slot;
}

template <class K, class V, class Early>
WriterHashMap::Place WriterHashMap::search(K const& key, char const* operation,
                                           Early const& early) const {
  using Ops = Glarn::Ops<K, V>;
  std::uint32_t const hash = Ops::hash(key);
  std::uint32_t const rhash = Orvo::Util::reverse(hash);
  SlotLink* const head = &buckets_[bucketOf(hash)];
  Place place{hash, bucketOf(hash), head, head, nullptr};

  for (std::uint32_t steps = 1; place.previous->isSlot(); ++steps) {
    if (std::uint32_t const next = place.previous->next; next < slots_.capacity())
      early(next);
    Slot& slot = visit(*place.previous, steps, operation);
    place.current = &slot.link;
    K const& slotKey = Ops::key(slot.value<V>());
    std::uint32_t const slotRhash = slot.rhash.load();
    if (slotRhash == rhash && Ops::equal(slotKey, key)) {
      place.slot = &slot;
      break;
    }
    if (Ops::before(rhash, key, slotRhash, slotKey))
      break;
    place.previousSlot = place.previous->next;
    place.previous = &slot.link;
    ORVO_TRACE(9, "WriterHashMap::{}() {} next curr:{}", operation, key, slot.link.index());
  }
  // A key that is found vouches for itself, whatever the keys passed on the way. A miss rests on
  // each of them, and on where the chain ends: a damaged key or link may have hidden the key, which
  // an insertion would then store a second time.
  if (place.slot == nullptr) {
    checkPassedKeys<K, V>(place, operation);
    if (place.previous->isTerminator())
      verifyNextBucket(place.bucket, place.previous->index());
  }
  return place;
}

/// The search has already followed these links, up to the last slot that it looked at, which may
/// begin the partner of a joined chain.
template <class K, class V>
void WriterHashMap::checkPassedKeys(Place const& place, char const* operation) const {
  using Ops = Glarn::Ops<K, V>;
  std::uint32_t bucket = place.bucket;
  for (SlotLink const* link = &buckets_[place.bucket]; link != place.current;) {
    Slot const& slot = slots_[link->next];
    checkOwnBucket(bucket, Ops::hash(Ops::key(slot.value<V>())), link->next, operation);
    link = &slot.link;
  }
}

template <class K, class V, class Early>
WriterHashMap::Place WriterHashMap::find(K const& key, Early const& early) const {
  Place const place = search<K, V>(key, "find", early);
  ORVO_TRACE(9, "WriterHashMap::find() {} {} curr:{} next:{}", key,
             place.slot ? "found" : "not found", place.previous->index(), place.current->index());
  return place;
}

template <class K, class V>
V const* WriterHashMap::lookup(K const& key) const {
  Place const place = search<K, V>(key, "lookup", [](std::uint32_t) {});
  if (!place.slot) {
    ORVO_TRACE(8, "WriterHashMap::lookup() {} not found bucket:{}", key, place.bucket);
    return nullptr;
  }
  V const& value = place.slot->value<V>();
  ORVO_TRACE(9, "WriterHashMap::lookup() {} found bucket:{} slot:{}", value, place.bucket,
             place.previous->next);
  return &value;
}

} // namespace Glarn
