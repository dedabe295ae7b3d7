// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace Zet {

class Arena;

/// The common face of `HashMap` and `RbTreeMap`, which differ only in their `Store`.
///
/// Both keep their keys in an order that depends on the keys alone. An iterator is therefore just
/// a copy of its entry, and steps by asking for the next key: it survives every change of the map,
/// the removal of its own entry included, and meets each entry that stays exactly once. It must
/// not be advanced once the map is gone.
template <class K, class V, class Store>
class KeyedMap {
public:
  using Key = K;
  using Value = V;
  using Entry = std::pair<K, V>;

  class Iterator {
  public:
    using iterator_concept = std::input_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = Entry;
    using pointer = Entry const*;
    using reference = Entry const&;

    Iterator() = default;

    /// Whether the iterator stands at an entry.
    explicit operator bool() const { return entry_.has_value(); }
    K const& key() const { return entry_->first; }
    /// The value as it was when the iterator arrived.
    V const& value() const { return entry_->second; }
    Entry const& operator*() const { return *entry_; }
    Entry const* operator->() const { return &*entry_; }

    Iterator& operator++() {
      if (entry_)
        moveTo(store_->upperBound(key()));
      return *this;
    }
    void operator++(int) { ++*this; }

    bool operator==(Iterator const& other) const {
      return entry_ && other.entry_ ? key() == other.key() : !entry_ && !other.entry_;
    }

  private:
    friend KeyedMap;

    Iterator(Store const& store, std::pair<K const, V> const* entry) : store_(&store) {
      moveTo(entry);
    }

    void moveTo(std::pair<K const, V> const* entry) {
      if (entry)
        entry_ = *entry;
      else
        entry_.reset();
    }

    Store const* store_ = nullptr;
    std::optional<Entry> entry_;
  };
  using const_iterator = Iterator;
  using value_type = Entry;

  std::size_t size() const { return store_.size(); }
  bool empty() const { return size() == 0; }
  /// Changes whenever an entry is added, replaced or removed.
  std::uint32_t version() const { return version_; }

  bool contains(K const& key) const { return store_.find(key) != nullptr; }

  /// The value under the key, or null. The pointer lasts until that entry is removed.
  V const* find(K const& key) const {
    auto const* const entry = store_.find(key);
    return entry ? &entry->second : nullptr;
  }

  /// The value under the key, or the default value. It adds nothing.
  V operator[](K const& key) const {
    V const* const value = find(key);
    return value ? *value : V{};
  }

  Iterator begin() const { return {store_, store_.first()}; }
  Iterator end() const { return {}; }
  /// At exactly this key, or at the end.
  Iterator iterator(K const& key) const { return {store_, store_.find(key)}; }
  /// At this key, or at the one that would follow it.
  Iterator lowerBound(K const& key) const {
    auto const* const entry = store_.find(key);
    return {store_, entry ? entry : store_.upperBound(key)};
  }

  // A value is released only when the map is consistent again, for its end may run handlers.

  /// Adds or replaces an entry, and returns the value that it replaces.
  std::optional<V> assign(K const& key, V value) {
    ++version_;
    if (auto const* const entry = store_.find(key))
      return std::exchange(const_cast<V&>(entry->second), std::move(value));
    store_.insert(key, std::move(value));
    return std::nullopt;
  }

  std::optional<V> erase(K const& key) {
    std::optional<V> value = store_.extract(key);
    version_ += value.has_value();
    return value;
  }

  void clear() {
    ++version_;
    Store const old(std::move(store_));
  }

  /// Has the entries of a map that an arena object holds come from that arena. Only while empty.
  void placeIn(Arena& arena)
    requires requires(Store& store) { store.placeIn(arena); }
  {
    store_.placeIn(arena);
  }

private:
  Store store_;
  std::uint32_t version_ = 0;
};

} // namespace Zet
