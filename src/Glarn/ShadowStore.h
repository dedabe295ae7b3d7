// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerReader.h>
#include <Glarn/GlarnReader.h>
#include <Glarn/Notify.h>
#include <Glarn/ShadowHashMap.h>
#include <Glarn/ShadowSlotArray.h>
#include <Glarn/ShadowStoreBase.h>
#include <Glarn/SlotTable.h>
#include <SharedMem/SharedMemWrapper.h>

#include <cstdint>
#include <utility>

namespace Glarn {

/// A shadow's local copy: an array of slots that mirror the writer's, and an index over them. With
/// key slots, a value is read from the writer's table each time, and is missing if the key has left
/// that table since.
///
/// A callback may read the store or flush it. It is therefore never handed anything that lies in
/// the array, and no slot is touched after a callback until the array is known to be still there.
template <class Slot, class K = typename Slot::Key, class V = typename Slot::Value>
class ShadowStore : public ShadowStoreBase<K, V>, public Orvo::Debuggable {
  using Operations = Ops<K, V>;

public:
  ShadowStore(Orvo::Platform::DebugHandler& handler, GlarnReader<K, V>& reader,
              ConquerReader& conquer, Notify<K, V> const& notify, bool notifyFlush)
      : Debuggable(handler),
        reader_(reader),
        conquer_(conquer),
        counters_(reader.counters()),
        notify_(&notify),
        notifyFlush_(notifyFlush),
        slotCounters_(handler, sharedHeaderSize, sharedSlotSize),
        hashMap_(handler, counters_, slotCounters_),
        slots_(handler, sizeof(Slot), hashMap_, slotCounters_, counters_),
        currentAnchor_(&reader.readAnchor()) {}

  bool initialize() override {
    initialized_ = initialized_ || hashMap_.initialize();
    return initialized_;
  }

  void flush() override {
    Activity const activity(*this);
    inFlight_ = {};
    try {
      removeAll();
    } catch (...) {
      release();
      throw;
    }
    release();
  }

  bool doSlot(std::uint32_t slotIndex, std::uint64_t sequence, bool compare) override {
    if (slotIndex >= slots_.numSlots() && !grow(slotIndex))
      return true;
    Activity const activity(*this);
    std::uint64_t const sequenceBefore = counters_.sequence;
    try {
      return apply(slotIndex, sequence, compare, maxDetours);
    } catch (...) {
      // The walk may start again from the shadow's sequence, and must then meet this slot again.
      counters_.sequence = sequenceBefore;
      throw;
    }
  }

  std::uint32_t numSlots() const override { return slots_.numSlots(); }
  bool busy() const override { return busy_; }

  void silence() override {
    static Notify<K, V> const silent;
    notify_ = &silent;
  }

  V const& lookup(K const& key, bool& found, V* result) const override {
    V const* const value =
        inFlight_.key == nullptr ? lookupIndexed(key, result) : lookupInCallback(key, result);
    found = value != nullptr;
    return found ? *value : Operations::defaultValue();
  }

  V const& directLookup(K const& key, bool& found, V* result) const override {
    currentAnchor_ = &reader_.readAnchor();
    return reader_.lookup(key, found, result);
  }

  bool first(std::uint32_t bucket, V& value, IterHint& hint) const override {
    for (Slot const* slot = hashMap_.first(bucket); slot; slot = hashMap_.successor(*slot)) {
      hint.slot = indexOf(*slot);
      if (copyValue(*slot, value))
        return true;
    }
    value = Operations::defaultValue();
    return false;
  }

  bool next(K const& key, V& value, IterHint& hint) const override {
    Slot const* const hinted = hint.slot < slots_.numSlots() ? &slotAt(hint.slot) : nullptr;
    if (hinted == nullptr)
      ++counters_.slowNexts;
    for (Slot const* slot = hashMap_.next(key, hinted); slot; slot = hashMap_.successor(*slot)) {
      if (copyValue(*slot, value)) {
        hint.slot = indexOf(*slot);
        return true;
      }
    }
    value = Operations::defaultValue();
    return false;
  }

  /// A host may check at any time, not only in a callback, where the report of the queue is open.
  /// The reader's own report covers the check, and never nests, since none of its reads calls out.
  void validateVersionAnchor() const override { reader_.validateAnchor(*currentAnchor_); }
  Mem::CacheVersionAnchor getCacheVersionAnchor() const override { return currentAnchor_->cache(); }

private:
  static constexpr std::uint32_t sharedSlotSize = slotSizeFor(sizeof(V));
  static constexpr std::uint32_t sharedHeaderSize = SlotTable::headerSize(sharedSlotSize);
  static constexpr std::uint64_t syncPass = ShadowStoreControl::syncPass;
  /// How deep `rescueThenApply` goes. A moved record can land in a slot whose own record was moved
  /// before, but each of those moves has crossed a lower power of two.
  static constexpr unsigned maxDetours = 32;
  /// The anchor of an entry that is gone.
  static constexpr Mem::VersionAnchor noAnchor{};

  /// The entry that a callback is being told of; without a value if it has been removed.
  struct InFlight {
    K const* key = nullptr;
    V const* value = nullptr;
  };

  /// Marks the store busy while it lives, and leaves no entry in flight behind.
  class Activity {
  public:
    explicit Activity(ShadowStore& store)
        : store_(store), wasBusy_(std::exchange(store.busy_, true)) {}
    Activity(Activity const&) = delete;
    Activity& operator=(Activity const&) = delete;
    ~Activity() {
      store_.busy_ = wasBusy_;
      store_.inFlight_ = {};
    }

  private:
    ShadowStore& store_;
    bool wasBusy_;
  };

  Slot& slotAt(std::uint32_t index) const { return static_cast<Slot*>(slots_.base())[index]; }
  std::uint32_t indexOf(Slot const& slot) const { return &slot - &slotAt(0); }

  /// False if the writer's table no longer reaches the index either, so there is nothing to copy.
  bool grow(std::uint32_t slotIndex) {
    if (std::uint32_t const shared = reader_.sharedCapacity(); slotIndex >= shared) {
      ORVO_TRACE(5,
                 "ShadowStore::doSlot() skip growing of shadow table to accomodate slotIndex:{} "
                 "because shared memory has shrunk to {} slots",
                 slotIndex, shared);
      return false;
    }
    ORVO_TRACE(5, "ShadowStore::grow() for slotIndex:{}", slotIndex);
    reader_.doResize();
    if (slots_.grow(slotIndex, reader_.capacity()))
      return true;
    ORVO_TRACE(5, "ShadowStore::doSlot() discarding notification for slotIndex:{}", slotIndex);
    return false;
  }

  /// Before it takes a key out of the slot it makes sure, as long as it has `detours` left, that
  /// the key has not merely moved.
  bool apply(std::uint32_t slotIndex, std::uint64_t sequence, bool compare, unsigned detours) {
    Slot& local = slotAt(slotIndex);
    bool const found = reader_.getValue(slotIndex, incoming_);
    reader_.inFlightAnchor() = reader_.readAnchor();
    bool const sameKey = found && local.linked() && local.key() == Operations::key(incoming_);
    bool const updated = mustReport(local, sameKey, compare);
    ORVO_TRACE(9, "ShadowStore::doSlot() updated: {:d} compare: {:d} slotIndex:{} {}", updated,
               compare, slotIndex, found ? "found" : "not found");
    if (!found && !local.linked())
      return true;

    bool const evicting = local.linked() && !sameKey;
    if (sequence != syncPass && !accept(sequence, evicting))
      return false;
    if (evicting && detours > 0)
      return rescueThenApply(slotIndex, compare, detours - 1);
    if (evicting) {
      evict(slotIndex, local);
      if (!initialized_)
        return true;
    }
    if (found)
      admit(slotIndex, local, updated);
    else
      slots_.tryShrink(reader_.sharedCapacity());
    return true;
  }

  /// Whether the owner is to hear of the record just read for its key: unless a comparison finds it
  /// equal to the local copy, and the owner has taken that copy.
  bool mustReport(Slot const& local, bool sameKey, bool compare) const {
    return local.unreported || !(compare && sameKey && local.holds(incoming_));
  }

  /// A synchronisation comes to the slot that a record was moved from before the slot that it was
  /// moved to, and so may the queue if the writer had not yet heard of this shadow and made no
  /// corral. Visiting that one first keeps the key from being reported as removed.
  bool rescueThenApply(std::uint32_t slotIndex, bool compare, unsigned detours) {
    std::uint32_t const home = sharedSlotOf(slotAt(slotIndex).key());
    bool const moved = home < slotIndex;
    if (moved)
      apply(home, syncPass, compare, detours);
    // A record that has moved once may have moved on before its new slot was read.
    return slotIndex >= slots_.numSlots() ||
           apply(slotIndex, syncPass, compare, moved ? detours : 0);
  }

  /// The writer's slot that holds the key now, or `noSlot`.
  std::uint32_t sharedSlotOf(K const& key) {
    bool found = false;
    reader_.lookup(key, found, &incoming_);
    // The lookup has left its anchor on a word of that slot.
    return found ? (reader_.readAnchor().cache().offset - sharedHeaderSize) / sharedSlotSize
                 : noSlot;
  }

  /// Only a live notification may remove a key. A superseded one may find the slot ahead of the
  /// queue, where the key has merely moved to a slot whose notification is still to come.
  bool accept(std::uint64_t sequence, bool evicting) {
    if (evicting && !conquer_.validateNotif()) {
      ORVO_TRACE(5, "ShadowStore::doSlot() failed because sequence:{} may have been tombstoned",
                 sequence);
      return false;
    }
    counters_.sequence = sequence;
    return true;
  }

  /// A key whose removal the owner has not taken is linked again, so that the retry of the same
  /// change finds it to remove. The buckets have not shrunk below its need since, so that takes no
  /// memory.
  void evict(std::uint32_t slotIndex, Slot& local) {
    K const key = local.key();
    hashMap_.remove(slotIndex, local);
    inFlight_ = {.key = &key};
    try {
      notify_->onRemove(key);
    } catch (...) {
      if (initialized_)
        hashMap_.write(slotIndex, local, true);
      throw;
    }
    reported(slotIndex);
  }

  /// A key that the owner has not taken is unlinked again, so that it is neither reported removed
  /// nor found equal. A known key keeps its new record, which the retry must then not judge by
  /// comparing it.
  void admit(std::uint32_t slotIndex, Slot& local, bool updated) {
    K const& key = Operations::key(incoming_);
    bool const known = local.linked() || hashMap_.find(key) != nullptr;
    if (updated)
      local.assign(incoming_);
    if (!hashMap_.write(slotIndex, local, updated))
      return;
    inFlight_ = {.key = &key, .value = &incoming_};
    try {
      if constexpr (Slot::keepsValue)
        notify_->onValue(incoming_);
      else
        notify_->onKey(key);
    } catch (...) {
      if (initialized_ && known)
        local.unreported = true;
      else if (initialized_)
        hashMap_.unlink(slotIndex, local);
      throw;
    }
    reported(slotIndex);
  }

  /// A callback that detached has taken the array with it.
  void reported(std::uint32_t slotIndex) {
    inFlight_ = {};
    if (initialized_)
      slotAt(slotIndex).unreported = false;
  }

  void removeAll() {
    for (std::uint32_t slotIndex = 0; slotIndex < slots_.numSlots(); ++slotIndex) {
      Slot& slot = slotAt(slotIndex);
      if (!slot.linked())
        continue;
      K const key = slot.key();
      ORVO_TRACE(9, "ShadowStore::flush() slotIndex {} key: {}", slotIndex, key);
      hashMap_.unlink(slotIndex, slot);
      if (notifyFlush_)
        notify_->onRemove(key);
    }
  }

  void release() {
    initialized_ = false;
    hashMap_.release();
    slots_.shrink(0);
  }

  V const* lookupIndexed(K const& key, V* result) const {
    currentAnchor_ = &reader_.readAnchor();
    Slot const* const slot = hashMap_.find(key);
    if (slot == nullptr)
      return nullptr;
    if constexpr (Slot::keepsValue) {
      return &slot->value;
    } else {
      V& value = result ? *result : scratch_;
      return readShared(*slot, value) ? &value : nullptr;
    }
  }

  /// A callback sees the entry as it was announced, even if the writer has changed it again since.
  V const* lookupInCallback(K const& key, V* result) const {
    if (!(key == *inFlight_.key)) {
      ++counters_.inFlightMisses;
      return lookupIndexed(key, result);
    }
    ++counters_.inFlightHits;
    currentAnchor_ = inFlight_.value ? &reader_.inFlightAnchor() : &noAnchor;
    if constexpr (Slot::keepsValue) {
      return inFlight_.value;
    } else {
      V& value = result ? *result : scratch_;
      value = inFlight_.value ? *inFlight_.value : Operations::defaultValue();
      return inFlight_.value ? &value : nullptr;
    }
  }

  bool copyValue(Slot const& slot, V& value) const {
    if constexpr (Slot::keepsValue) {
      value = slot.value;
      return true;
    } else {
      return readShared(slot, value);
    }
  }

  /// The writer may have moved the record since the local slot was written. A key that never left
  /// the table must not go missing until the notification of the move arrives.
  bool readShared(Slot const& slot, V& value) const {
    if (reader_.safeValue(indexOf(slot), value)) {
      if (Operations::key(value) == slot.key()) [[likely]]
        return true;
      ++counters_.keyMismatches;
    }
    try {
      bool found = false;
      reader_.lookup(slot.key(), found, &value);
      return found;
    } catch (Orvo::CorruptionDetectedException const&) {
      return false;
    }
  }

  GlarnReader<K, V>& reader_;
  ConquerReader& conquer_;
  ReaderCounters& counters_;
  Notify<K, V> const* notify_;
  bool const notifyFlush_;
  bool initialized_ = false;
  bool busy_ = false;
  InFlight inFlight_;
  SlotCounters slotCounters_;
  ShadowHashMap<Slot> hashMap_;
  ShadowSlotArray slots_;
  mutable Mem::VersionAnchor const* currentAnchor_;
  /// The record that `doSlot` read last.
  V incoming_;
  mutable V scratch_;
};

/// The store of a key shadow. It keeps the table's restart-generation file mapped while it is in
/// use.
template <class K, class V>
class KeyShadowStore final : public ShadowStore<KeyShadowSlot<K, V>> {
  using Store = ShadowStore<KeyShadowSlot<K, V>>;

public:
  using Store::debugHandler;

  KeyShadowStore(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                 GlarnReader<K, V>& reader, ConquerReader& conquer, Notify<K, V> const& notify,
                 bool notifyFlush)
      : Store(handler, reader, conquer, notify, notifyFlush),
        ulmoMem_(handler, rootPath, Mem::ulmoFileName, false) {}

  bool initialize() override {
    if (ulmoMem_.attach(Mem::pageSize_, Mem::Mode::readOnly) == nullptr) {
      // A table that is being made anew has no such file for a while.
      ORVO_TRACE(ulmoMem_.foundUnmade() ? 1 : 0, "KeyShadowStore::initialize() cannot map {}: {}",
                 ulmoMem_.getFilename(), ulmoMem_.errorText());
      return false;
    }
    return Store::initialize();
  }

  void flush() override {
    ORVO_TRACE(5, "KeyShadowStore::flush()");
    ulmoMem_.detach();
    Store::flush();
  }

private:
  Mem::SharedMemWrapper ulmoMem_;
};

} // namespace Glarn
