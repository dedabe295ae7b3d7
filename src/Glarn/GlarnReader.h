// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnBase.h>
#include <Glarn/GlarnReaderCore.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace Glarn {

/// Reads a writer's table in the writer's own files, while the writer changes it, and never waits
/// for the writer. It stores nothing in those files: each read makes two stores to its own line of
/// the `followers` file, and it holds a lock on one byte of that file from `initialize` to
/// `detach`. docs/lock-free-reads.md says why that is safe.
///
/// A record is never torn. A key that is in the table throughout a lookup is found, and one that is
/// there throughout an iteration is met exactly once; an iteration is no snapshot, though. Damaged
/// files end in `Orvo::CorruptionDetectedException`, a failed remap in
/// `Orvo::MemoryResourceException`. A reader that is not initialised answers as an empty table.
template <class K, class V>
class GlarnReader final : public GlarnBase<K, V>, public GlarnReaderCore {
public:
  GlarnReader(Orvo::Platform::DebugHandler& handler, std::string const& name)
      : GlarnReaderCore(handler, name,
                        {.version = SlotTable::Header::expectedVersion,
                         .valueType = Ops<K, V>::valueTypeName(),
                         .valueSize = sizeof(V),
                         .slotSize = slotSizeFor(sizeof(V))}) {}
  ~GlarnReader() override { detach(); }

  /// A header that fails its checks also leaves the corruption marker for the writer.
  bool initialize() override;
  void detach() override;

  V const& lookup(K const& key, bool& found, V* valueBuffer) const override;
  bool first(V& value, IterHint& hint) const override;
  bool next(K const& key, V& value, IterHint& hint) const override;

  /// Reads a slot by its index. If it is free, or beyond the table, the result is false, `value` is
  /// of no use and `*valueBuffer` becomes the default value.
  bool getValue(std::uint32_t slot, V& value, V* valueBuffer = nullptr) const;
  /// The same, but corruption is a miss too.
  bool safeValue(std::uint32_t slot, V& value, V* valueBuffer = nullptr) const;

  /// A damaged count cannot claim more members than there are slots.
  std::uint32_t members() const override {
    return slotTable_.header() ? std::min(slotTable_.header()->occupiedSlots.load(),
                                          slotTable_.header()->numSlots.loadAtomic().value)
                               : 0;
  }
  std::uint32_t minSize() const override { return 0; }
  std::uint32_t maxSize() const override {
    return slotTable_.header() ? slotTable_.header()->maxSlots : 0;
  }
  /// The slots that are mapped: none until the first read.
  std::uint32_t capacity() const override { return slotTable_.capacity(); }
  GlarnType type() const override { return GlarnType::reader; }

  ReaderCounters readerCounters() const override { return counters_; }
  bool quiesced() const override { return this->initialized_; }
  RootPath rootPath() const override { return rootPath_; }
  std::string glarnName() const override { return rootPath_.glarnName(); }
  std::uint32_t mountStatus() const override { return this->initialized_ ? 1 : 0; }
  SharedMem::UlmoId ulmoId() const override { return ulmoId_; }
  bool filesInPlace() const override {
    return slotTable_.segment().inPlace() && bucketTable_.segment().inPlace();
  }

  void validateVersionAnchor() const override { validateAnchor(readAnchor()); }
  Mem::CacheVersionAnchor getCacheVersionAnchor() const override { return readAnchor().cache(); }

private:
  using Op = Ops<K, V>;

  /// A place in a chain: a shared link, and what it held when the walk came to it.
  struct Place {
    SlotLink const* shared = nullptr;
    SlotLink link;

    Place() = default;
    explicit Place(SlotLink const& shared) : shared(&shared), link(shared.load()) {}
  };

  /// A slot that was on its chain, and led to `onward`, while its value was read.
  struct Visit : SlotReading {
    std::uint32_t slot;
    Place onward;
  };

  class Chain;

  /// The first keys that a search read since it last started from the head, with the reversed
  /// hashes stored beside them.
  class KeysRead {
  public:
    static constexpr std::uint32_t size = 4;

    /// The key read as the `count`th, counted from 1.
    [[gnu::always_inline]] void keep(std::uint32_t count, K const& key, std::uint32_t rhash) {
      if (count <= size) [[likely]] {
        keys_[count].key = key;
        rhashes_[count] = rhash;
      }
    }
    K const& key(std::uint32_t count) const { return keys_[count].key; }
    std::uint32_t rhash(std::uint32_t count) const { return rhashes_[count]; }

  private:
    /// Left unmade, so that a lookup that finds its key at once pays nothing for them.
    union Unmade {
      Unmade() {}
      K key;
    };
    static_assert(std::is_trivially_copyable_v<K>);
    /// Indexed by the count, so that a step needs no other number; the first goes unused.
    std::array<Unmade, size + 1> keys_;
    std::array<std::uint32_t, size + 1> rhashes_;
  };

  std::optional<Visit> follow(char const* caller, Place const& from, V& value) const;
  [[gnu::cold]] bool turnsBack(char const* caller, Place from, V const& previous) const;
  /// Out of line, so that a step need not lay out the error's arguments in memory on the way.
  [[noreturn, gnu::cold]] static void notOccupied(char const* caller, std::uint32_t slot,
                                                  K const& key);

  bool doLookup(K const& key, V& value) const;
  /// Search the key's chain, and check what a miss rests on.
  bool search(K const& key, std::uint32_t rhash, std::uint32_t bucket, V& value) const;
  bool searchChecking(K const& key, std::uint32_t rhash, std::uint32_t bucket, V& value) const;
  void checkMiss(SlotLink last) const;
  std::optional<std::uint32_t> first(std::uint32_t bucket, V& value, IterHint& hint) const;
  bool doNext(K const& key, V& value, IterHint& hint) const;
  std::optional<Visit> revisit(K const& key, IterHint const& hint) const;
  bool searchNext(K const& key, V& value, IterHint& hint) const;
  bool leaveBucket(std::uint32_t rhash, K const& key, std::uint32_t bucket, SlotLink last, V& value,
                   IterHint& hint) const;
  /// Each search names a key outside its bucket in words of its own.
  enum class Search { lookup, first, next };
  void checkKeyBelongs(Search search, K const& key, std::uint32_t rhash,
                       std::uint32_t bucket) const;
  [[noreturn, gnu::cold]] static void misplacedKey(Search search, K const& key,
                                                   std::uint32_t bucket);
  void checkAscends(std::uint32_t rhash, K const& key, std::uint32_t nextRhash,
                    V const& nextValue) const;

  mutable V scratch_{};
};

template <class K, class V>
bool GlarnReader<K, V>::initialize() {
  requireAtomics();
  if (!this->initialized_)
    this->initialized_ = attachFiles();
  return this->initialized_;
}

template <class K, class V>
void GlarnReader<K, V>::detach() {
  if (!this->initialized_) {
    ORVO_TRACE(5, "GlarnReader::detach() already detached");
    return;
  }
  this->initialized_ = false;
  detachFiles();
}

/// Reads the slot that a link names. Nothing, if the link has changed meanwhile: the writer always
/// unlinks a slot before it frees it, so only an unchanged link vouches for what was read.
template <class K, class V>
[[gnu::always_inline]] inline auto GlarnReader<K, V>::follow(char const* caller, Place const& from,
                                                             V& value) const
    -> std::optional<Visit> {
  Slot const& slot = slotTable_[from.link.next];
  Visit const visit{slotTable_.getValue(slot, value), from.link.next, Place(slot.link)};
  if (!from.shared->unchangedSince(from.link)) [[unlikely]]
    return std::nullopt;
  if (!visit.occupied()) [[unlikely]]
    notOccupied(caller, from.link.index(), Op::key(value));
  return visit;
}

template <class K, class V>
void GlarnReader<K, V>::notOccupied(char const* caller, std::uint32_t slot, K const& key) {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "GlarnReader::{}() slot:{} not marked as occupied key:{}", caller, slot, key);
}

/// Whether a link leads to a record that does not come after `previous`, as one link of every cycle
/// does. Length alone proves no cycle: the writer may reuse the slots behind a walk ahead of it.
template <class K, class V>
bool GlarnReader<K, V>::turnsBack(char const* caller, Place from, V const& previous) const {
  V value;
  auto const rhashOf = [](V const& of) { return Orvo::Util::reverse(Op::hash(Op::key(of))); };
  return follow(caller, from, value) &&
         !Op::before(rhashOf(previous), Op::key(previous), rhashOf(value), Op::key(value));
}

/// The slots of a bucket's chain in table order, each read into `value` while it was on the chain.
/// A chain that changes under the walk is walked again from its head.
template <class K, class V>
class GlarnReader<K, V>::Chain {
public:
  /// The caller names the search in the errors.
  Chain(GlarnReader const& reader, char const* caller, std::uint32_t bucket, V& value)
      : reader_(reader),
        caller_(caller),
        head_(reader.bucketTable_[bucket]),
        place_(head_),
        value_(value) {}

  /// The next slot, or null once the chain has ended. It is good until the next call.
  [[gnu::always_inline]] Visit const* next() {
    while (place_.link.isSlot()) {
      if (++count_ > reader_.slotTable_.capacity() && reader_.turnsBack(caller_, place_, value_))
        reader_.chainCycle(caller_);
      if (auto const visit = reader_.follow(caller_, place_, value_)) [[likely]] {
        visit_ = *visit;
        place_ = visit_.onward;
        return &visit_;
      }
      ++reader_.counters_.lookupRestarts;
      place_ = Place(head_);
      count_ = 0;
    }
    return nullptr;
  }

  /// Once the chain has ended, the link that ended it.
  SlotLink link() const { return place_.link; }
  /// Since the walk last started from the head. The value holds the last of them.
  std::uint32_t slotsRead() const { return count_; }

private:
  GlarnReader const& reader_;
  char const* caller_;
  SlotLink const& head_;
  Place place_;
  V& value_;
  Visit visit_{};
  /// Of the slots read since the walk last started from the head.
  std::uint32_t count_ = 0;
};

template <class K, class V>
V const& GlarnReader<K, V>::lookup(K const& key, bool& found, V* valueBuffer) const {
  // The key may be part of an earlier result, which the walk overwrites.
  K const wanted = key;
  V& value = valueBuffer ? *valueBuffer : scratch_;
  found = false;
  found = settle([&] { return doLookup(wanted, value); });
  if (found)
    return value;
  if (valueBuffer)
    *valueBuffer = Op::defaultValue();
  return Op::defaultValue();
}

template <class K, class V>
[[gnu::always_inline]] inline bool GlarnReader<K, V>::doLookup(K const& key, V& value) const {
  if (numBuckets() == 0) [[unlikely]] {
    ORVO_TRACE(5, "GlarnReader::doLookup() bucket table detached");
    return false;
  }
  std::uint32_t const hash = Op::hash(key);
  std::uint32_t const rhash = Orvo::Util::reverse(hash);
  std::uint32_t const bucket = bucketOf(hash);
  return search(key, rhash, bucket, value);
}

/// A record that is found vouches for itself, whatever the keys passed on the way. A miss rests on
/// each of them, and hashing a key costs more than copying it: so the search keeps the first few
/// keys that it reads, and a miss checks those. Only a miss that read more searches again, checking
/// each key.
template <class K, class V>
[[gnu::always_inline]] inline bool GlarnReader<K, V>::search(K const& key, std::uint32_t rhash,
                                                             std::uint32_t bucket, V& value) const {
  Chain chain(*this, "doLookup", bucket, value);
  KeysRead read;
  while (Visit const* const visit = chain.next()) {
    if (visit->rhash == rhash && Op::equal(Op::key(value), key))
      return true;
    read.keep(chain.slotsRead(), Op::key(value), visit->rhash);
    if (Op::before(rhash, key, visit->rhash, Op::key(value)))
      break;
  }
  if (chain.slotsRead() > KeysRead::size) [[unlikely]]
    return searchChecking(key, rhash, bucket, value);
  for (std::uint32_t count = 1; count <= chain.slotsRead(); ++count)
    checkKeyBelongs(Search::lookup, read.key(count), read.rhash(count), bucket);
  checkMiss(chain.link());
  return false;
}

template <class K, class V>
bool GlarnReader<K, V>::searchChecking(K const& key, std::uint32_t rhash, std::uint32_t bucket,
                                       V& value) const {
  Chain chain(*this, "doLookup", bucket, value);
  while (Visit const* const visit = chain.next()) {
    if (visit->rhash == rhash && Op::equal(Op::key(value), key))
      return true;
    checkKeyBelongs(Search::lookup, Op::key(value), visit->rhash, bucket);
    if (Op::before(rhash, key, visit->rhash, Op::key(value)))
      break;
  }
  checkMiss(chain.link());
  return false;
}

/// A chain that leads out of the table is not trusted to have been complete. One read under counts
/// that have changed since is read again anyway, once the counts have been checked. Inlined, this
/// would take registers from the search's path to a record that it finds.
template <class K, class V>
[[gnu::noinline]] void GlarnReader<K, V>::checkMiss(SlotLink last) const {
  if (last.isTerminator())
    static_cast<void>(bucketTable_[last.index()]);
}

template <class K, class V>
bool GlarnReader<K, V>::getValue(std::uint32_t slot, V& value, V* valueBuffer) const {
  bool const found = settle([&] {
    return slot < slotTable_.capacity() && slotTable_.getValue(slotTable_[slot], value).occupied();
  });
  if (!found && valueBuffer)
    *valueBuffer = Op::defaultValue();
  return found;
}

template <class K, class V>
bool GlarnReader<K, V>::safeValue(std::uint32_t slot, V& value, V* valueBuffer) const {
  if (std::uint32_t const limit = sharedCapacity(); slot >= limit) {
    ORVO_TRACE(5, "GlarnReader::safeValue() slotIndex:{} shmemCapacity:{}, returning not found",
               slot, limit);
  } else {
    try {
      return getValue(slot, value, valueBuffer);
    } catch (Orvo::CorruptionDetectedException const&) {
      ORVO_TRACE(5, "GlarnReader::safeValue() unable to retrieve slotIndex:{}, returning not found",
                 slot);
    }
  }
  readAnchor() = {};
  return false;
}

template <class K, class V>
bool GlarnReader<K, V>::first(V& value, IterHint& hint) const {
  bool const found = settle([&] { return numBuckets() != 0 && first(0, value, hint); });
  if (!found)
    value = Op::defaultValue();
  return found;
}

/// Reads the first record at or after the start of a bucket, and returns its reversed hash.
template <class K, class V>
std::optional<std::uint32_t> GlarnReader<K, V>::first(std::uint32_t bucket, V& value,
                                                      IterHint& hint) const {
  for (std::uint32_t count = 1;; ++count) {
    prefetchAhead(bucket);
    Chain chain(*this, "first", bucket, value);
    if (Visit const* const visit = chain.next()) {
      checkKeyBelongs(Search::first, Op::key(value), visit->rhash, bucket);
      hint = {visit->state, visit->slot, bucket};
      prefetchOnward(visit->onward.link);
      return visit->rhash;
    }
    SlotLink const last = chain.link();
    if (last.isTerminator() && count >= numBuckets())
      bucketCycle(count);
    verifyNextBucket(bucket, last);
    if (last.isEnd()) {
      ORVO_TRACE(8, "GlarnReader::first() none found!");
      return std::nullopt;
    }
    bucket = last.index();
  }
}

template <class K, class V>
bool GlarnReader<K, V>::next(K const& key, V& value, IterHint& hint) const {
  return settle([&] { return doNext(key, value, hint); });
}

template <class K, class V>
[[gnu::always_inline]] inline bool GlarnReader<K, V>::doNext(K const& key, V& value,
                                                             IterHint& hint) const {
  auto const current = revisit(key, hint);
  if (!current) [[unlikely]]
    return searchNext(key, value, hint);

  if (SlotLink const last = current->onward.link; !last.isSlot()) {
    if (last.isTerminator())
      ORVO_TRACE(9, "GlarnReader::doNext() {} next bucket {} using {}", key, last.index(), hint);
    return leaveBucket(current->rhash, key, hint.bucket, last, value, hint);
  }

  auto const visit = follow("doNext", current->onward, value);
  if (!visit) [[unlikely]]
    return searchNext(key, value, hint);
  checkKeyBelongs(Search::next, Op::key(value), visit->rhash, hint.bucket);
  checkAscends(current->rhash, key, visit->rhash, value);
  hint = {visit->state, visit->slot, hint.bucket};
  prefetchOnward(visit->onward.link);
  return true;
}

/// The hinted slot, if it still holds the key in the hinted bucket. The state word alone cannot
/// tell: it starts over in a slot that was cut off and grown again, and it does not change when the
/// buckets are split or joined.
template <class K, class V>
[[gnu::always_inline]] inline auto GlarnReader<K, V>::revisit(K const& key,
                                                              IterHint const& hint) const
    -> std::optional<Visit> {
  if (hint.slot >= slotTable_.capacity() || hint.bucket >= numBuckets())
    return std::nullopt;
  Slot const& slot = slotTable_[hint.slot];
  Visit const visit{{slot.state.load(), slot.rhash.load()}, hint.slot, Place(slot.link)};
  K slotKey;
  Mem::Atomics::loadRecord(slotKey, Op::key(slot.value<V>()));
  bool const holds = visit.state == hint.version && slot.state.load() == hint.version &&
                     visit.occupied() && Op::equal(slotKey, key) &&
                     bucketOf(Orvo::Util::reverse(visit.rhash)) == hint.bucket;
  return holds ? std::optional(visit) : std::nullopt;
}

/// Finds the key's successor from the head of its bucket, so the key need not be in the table.
template <class K, class V>
bool GlarnReader<K, V>::searchNext(K const& key, V& value, IterHint& hint) const {
  ++counters_.slowNexts;
  if (numBuckets() == 0)
    return false;
  std::uint32_t const hash = Op::hash(key);
  std::uint32_t const rhash = Orvo::Util::reverse(hash);
  std::uint32_t const bucket = bucketOf(hash);
  Chain chain(*this, "doNext", bucket, value);
  while (Visit const* const visit = chain.next()) {
    ORVO_TRACE(9, "GlarnReader::doNext() {} comparing slot {} {}", key, visit->slot,
               Op::key(value));
    if (Op::before(rhash, key, visit->rhash, Op::key(value))) {
      checkKeyBelongs(Search::next, Op::key(value), visit->rhash, bucket);
      hint = {visit->state, visit->slot, bucket};
      return true;
    }
  }
  if (SlotLink const last = chain.link(); last.isTerminator())
    ORVO_TRACE(9, "GlarnReader::doNext() {} next bucket {}", key, last.index());
  return leaveBucket(rhash, key, bucket, chain.link(), value, hint);
}

/// Goes on from `last`, the link that ends the chain in which the key has no successor.
template <class K, class V>
inline bool GlarnReader<K, V>::leaveBucket(std::uint32_t rhash, K const& key, std::uint32_t bucket,
                                           SlotLink last, V& value, IterHint& hint) const {
  verifyNextBucket(bucket, last);
  if (last.isEnd()) {
    ORVO_TRACE(9, "GlarnReader::doNext() {} failed", key);
    return false;
  }
  auto const nextRhash = first(last.index(), value, hint);
  if (nextRhash)
    checkAscends(rhash, key, *nextRhash, value);
  return nextRhash.has_value();
}

/// Throws unless the key that was read with this reversed hash may be on the bucket's chain.
template <class K, class V>
[[gnu::always_inline]] inline void GlarnReader<K, V>::checkKeyBelongs(Search search, K const& key,
                                                                      std::uint32_t rhash,
                                                                      std::uint32_t bucket) const {
  if (!belongs(Op::hash(key), rhash, bucket)) [[unlikely]]
    misplacedKey(search, key, bucket);
}

template <class K, class V>
void GlarnReader<K, V>::misplacedKey(Search search, K const& key, std::uint32_t bucket) {
  using Corruption = Orvo::CorruptionDetectedException;
  switch (search) {
  case Search::lookup:
    Orvo::raise<Corruption>("GlarnReader::doLookup() corrupt key detected key:{} bucketIndex:{}",
                            key, bucket);
  case Search::first:
    Orvo::raise<Corruption>("GlarnReader::first() corrupt key detected, key:{} bucket:{}", key,
                            bucket);
  case Search::next:
    break;
  }
  Orvo::raise<Corruption>("GlarnReader::doNext() corrupt key detected key:{} bucketIndex {}", key,
                          bucket);
}

/// A step that does not lead further on in table order would let an iteration run for ever.
template <class K, class V>
inline void GlarnReader<K, V>::checkAscends(std::uint32_t rhash, K const& key,
                                            std::uint32_t nextRhash, V const& nextValue) const {
  if (!Op::before(rhash, key, nextRhash, Op::key(nextValue)))
    chainCycle("doNext");
}

} // namespace Glarn
