// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Glarn/ControlBase.h>
#include <Glarn/GlarnBase.h>
#include <Glarn/Notify.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace Glarn {

/// The typed front of one table: the same calls serve its writer, a reader and a shadow.
///
/// A map without a table, before it has mounted or after it has met a corruption, is empty and
/// refuses changes with `Orvo::NoPermissionException`, as a reader does. Only a writer's map lets a
/// corruption exception out. A map belongs to the thread of the event loop.
template <class K, class V>
class GlarnMap : public ControlBase {
public:
  class BaseIterator;
  class IteratorConst;
  using Iterator = IteratorConst;

  /// `notify` takes effect with `init`.
  explicit GlarnMap(std::string name = {}, Notify<K, V> notify = {})
      : ControlBase(std::move(name)), saved_(std::move(notify)) {
    tableIs(GlarnMap::makePlaceholder(nullptr));
  }

  /// The key's value, or the default value. The result may be `*valueBuffer`, if one is given, and
  /// is otherwise good until the next call on the map or turn of the event loop.
  V const& safeLookup(K const& key, bool& found, V* valueBuffer = nullptr) const {
    try {
      return table().lookup(key, found, valueBuffer);
    } catch (Orvo::CorruptionDetectedException const& error) {
      found = false;
      reportCorruption(error);
      return Ops<K, V>::defaultValue();
    }
  }

  /// Adds the value, or replaces the one with its key. It may lie in the table.
  void safeWrite(V const& value) {
    change("safeWrite", [&] { table().write(value, true); });
  }

  /// Whether the key was there; its value is then in `removedValue()`.
  bool safeRemove(K const key) {
    return change("safeRemove", [&] { return table().remove(key, removed_); });
  }
  V const& removedValue() const { return removed_; }

  /// Hand out a value to fill in, which `directCommit` publishes: a fresh one for the key, or the
  /// stored one (null if there is none). No other change may come before the commit.
  V* directWrite(K const key) {
    return change("directWrite", [&] { return table().directWrite(key); });
  }
  V* directUpdate(K const key) {
    return change("directUpdate", [&] { return table().directUpdate(key); });
  }
  void directCommit() {
    change("directCommit", [&] { table().directCommit(); });
  }

  IteratorConst begin() const { return IteratorConst(this); }
  std::default_sentinel_t end() const { return {}; }

protected:
  /// Takes effect with the next `init`.
  void savedNotifyIs(Notify<K, V> notify) { saved_ = std::move(notify); }

private:
  GlarnBase<K, V>& table() const { return static_cast<GlarnBase<K, V>&>(ControlBase::table()); }

  template <class Change>
  auto change(char const* operation, Change apply) {
    try {
      return apply();
    } catch (Orvo::CorruptionDetectedException const& error) {
      abandonChange(error, operation);
    }
  }

  /// A step of an iteration, which a corruption ends.
  template <class Step>
  bool step(Step take) const {
    try {
      return take(table());
    } catch (Orvo::CorruptionDetectedException const& error) {
      reportCorruption(error);
      return false;
    }
  }

  TablePtr makePlaceholder(TablePtr detached) override;
  TablePtr makeWriter(MapDescriptor const& md) override;
  TablePtr makeTemporary() override;
  TablePtr makeReader() override;
  TablePtr makeShadow(ShadowOptions options) override;

  // A bundle is replaced rather than cleared, as one of its callbacks may be running.
  void silenceCallbacks() override { live_ = std::make_shared<Notify<K, V>>(); }
  void enableCallbacks() override { *live_ = saved_; }
  void notifyCollection() override { std::shared_ptr(live_)->onCollection(); }

  /// The owner's callbacks, and those that a shadow calls: the same once the map is advertised.
  Notify<K, V> saved_;
  std::shared_ptr<Notify<K, V>> live_;
  V removed_{};
};

/// The place of an iteration, for a caller that keeps the current key itself.
template <class K, class V>
class GlarnMap<K, V>::BaseIterator {
public:
  explicit BaseIterator(GlarnMap const* map) : map_(map) {}

  bool first(V& value) const {
    return map_->step([&](auto const& table) { return table.first(value, hint_); });
  }

  /// The record after `key`, whether or not the key is still there.
  bool next(K const key, V& value) const {
    return map_->step([&](auto const& table) { return table.next(key, value, hint_); });
  }

private:
  friend class IteratorConst;

  GlarnMap const* map_;
  mutable IterHint hint_;
};

/// Walks a map in table order and holds a copy of the current record. The table may change
/// meanwhile: a key that stays in it is met exactly once. The map must outlive the iterator.
template <class K, class V>
class GlarnMap<K, V>::IteratorConst {
public:
  using value_type = V;
  using difference_type = std::ptrdiff_t;

  /// At the first record. A null map has none.
  explicit IteratorConst(GlarnMap const* map = nullptr) : base_(map) {
    valid_ = map && base_.first(value_);
  }

  /// At the key's record, or at the one that would follow it.
  IteratorConst(GlarnMap const* map, K const& key) : base_(map) {
    auto const lookUp = [&](auto const& table) {
      value_ = table.lookup(key, valid_, nullptr);
      return valid_ || table.next(key, value_, base_.hint_);
    };
    valid_ = map && map->step(lookUp);
  }

  bool advance() { return valid_ = valid_ && base_.next(Ops<K, V>::key(value_), value_); }

  bool valid() const { return valid_; }
  explicit operator bool() const { return valid_; }
  /// At the end these give the default key and value.
  K key() const { return Ops<K, V>::key(**this); }
  V const& operator*() const { return valid_ ? value_ : Ops<K, V>::defaultValue(); }
  V const* operator->() const { return &**this; }

  IteratorConst& operator++() {
    advance();
    return *this;
  }
  void operator++(int) { advance(); }
  bool operator==(std::default_sentinel_t /*end*/) const { return !valid_; }

private:
  BaseIterator base_;
  V value_{};
  bool valid_ = false;
};

} // namespace Glarn
