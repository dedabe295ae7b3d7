// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/KeyedMap.h>

#include <map>

namespace Zet {

// Keeps the entries in a std::map, ordered by key, and answers a lookup with a pointer to the
// stored entry, or null past the end. The key given to upperBound need not be present: with keys 1
// and 5, both 1 and 3 lead to 5, and 5 leads to null.
template <class K, class V>
class TreeStore {
public:
  using Entry = std::pair<K const, V>;

  TreeStore() = default;
  TreeStore(TreeStore const&) = default;
  /// Leaves the other empty.
  TreeStore(TreeStore&& other) noexcept { tree_.swap(other.tree_); }
  TreeStore& operator=(TreeStore const&) = delete;
  TreeStore& operator=(TreeStore&&) = delete;

  std::size_t size() const { return tree_.size(); }
  Entry const* first() const { return at(tree_.begin()); }
  Entry const* find(K const& key) const { return at(tree_.find(key)); }
  Entry const* upperBound(K const& key) const { return at(tree_.upper_bound(key)); }

  // A key already present keeps its old value.
  void insert(K const& key, V value) { tree_.emplace(key, std::move(value)); }

  // Moves the value out of the unlinked node, so it outlives its entry.
  std::optional<V> extract(K const& key) {
    auto node = tree_.extract(key);
    return node ? std::optional<V>(std::move(node.mapped())) : std::nullopt;
  }

private:
  Entry const* at(typename std::map<K, V>::const_iterator position) const {
    return position == tree_.end() ? nullptr : &*position;
  }

  std::map<K, V> tree_;
};

/// A map that iterates in ascending order of its keys.
template <class K, class V>
using RbTreeMap = KeyedMap<K, V, TreeStore<K, V>>;

} // namespace Zet
