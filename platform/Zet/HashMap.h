#pragma once

#include <Orvo/Util.h>
#include <Zet/Arena.h>
#include <Zet/KeyedMap.h>

#include <algorithm>
#include <concepts>
#include <forward_list>
#include <type_traits>
#include <vector>

namespace Zet {

template <class T>
concept Hashable =
    std::is_integral_v<T> || std::is_enum_v<T> || requires(T const& key) { key.hash(); };

template <Hashable T>
std::uint32_t hashOf(T const& key) {
  if constexpr (std::is_class_v<T>)
    return static_cast<std::uint32_t>(key.hash());
  else
    return Orvo::Util::hash(&key, sizeof key);
}

/// Entries sorted by rank, the bit-reversed hash, and cut into buckets by the rank's top bits.
/// Doubling the buckets cuts each in two and leaves the order as it is, so a walk can go on from a
/// key however the map has changed. The standard hashed containers do not promise that, and a tree
/// by rank takes many times as long to find a key. Keys of equal rank are sorted by `<`.
template <class K, class V>
class HashStore {
public:
  using Entry = std::pair<K const, V>;

  std::size_t size() const { return size_; }

  Entry const* first() const {
    while (firstUsed_ < buckets_.size() && buckets_[firstUsed_].empty())
      ++firstUsed_;
    return firstFrom(firstUsed_);
  }

  Entry const* find(K const& key) const {
    if (size_ == 0)
      return nullptr;
    std::uint32_t const rank = rankOf(key);
    for (Node const& node : buckets_[bucketOf(rank)])
      if (node.rank == rank && node.entry.first == key)
        return &node.entry;
    return nullptr;
  }

  Entry const* upperBound(K const& key) const {
    if (size_ == 0)
      return nullptr;
    std::uint32_t const rank = rankOf(key);
    for (Node const& node : buckets_[bucketOf(rank)])
      if (node.rank != rank ? node.rank > rank : key < node.entry.first)
        return &node.entry;
    return firstFrom(bucketOf(rank) + 1);
  }

  /// The key must be absent.
  void insert(K const& key, V value) {
    if (size_ == buckets_.size())
      rehash(buckets_.empty() ? initialBucketBits : bucketBits_ + 1);
    std::uint32_t const rank = rankOf(key);
    Bucket& bucket = buckets_[bucketOf(rank)];
    bucket.insert_after(before(bucket, rank, key), Node{rank, {key, std::move(value)}});
    firstUsed_ = std::min(firstUsed_, bucketOf(rank));
    ++size_;
  }

  std::optional<V> extract(K const& key) {
    if (!find(key))
      return std::nullopt;
    // A walk crosses every bucket, so they must not stay many once the entries are few. This comes
    // first, so that a lack of memory leaves the entry where it is.
    if (size_ <= buckets_.size() / 8 && bucketBits_ > initialBucketBits)
      rehash(bucketBits_ - 1);
    std::uint32_t const rank = rankOf(key);
    Bucket& bucket = buckets_[bucketOf(rank)];
    auto const previous = before(bucket, rank, key);
    V value = std::move(std::next(previous)->entry.second);
    bucket.erase_after(previous);
    --size_;
    return value;
  }

private:
  struct Node {
    std::uint32_t rank;
    Entry entry;
  };
  using Bucket = std::forward_list<Node, ArenaAllocator<Node>>;
  using Buckets = std::vector<Bucket, ArenaAllocator<Bucket>>;

  static constexpr unsigned initialBucketBits = 4;

  static std::uint32_t rankOf(K const& key) { return Orvo::Util::reverse(hashOf(key)); }
  std::size_t bucketOf(std::uint32_t rank) const { return rank >> (32 - bucketBits_); }

  /// The position after which the key stands, or would stand.
  static typename Bucket::iterator before(Bucket& bucket, std::uint32_t rank, K const& key) {
    auto previous = bucket.before_begin();
    for (Node const& node : bucket) {
      if (node.rank != rank ? node.rank > rank : !(node.entry.first < key))
        break;
      ++previous;
    }
    return previous;
  }

  Entry const* firstFrom(std::size_t bucket) const {
    for (; bucket < buckets_.size(); ++bucket)
      if (!buckets_[bucket].empty())
        return &buckets_[bucket].front().entry;
    return nullptr;
  }

  void rehash(unsigned bucketBits) {
    // Every bucket takes the store's memory, since nodes move between them.
    auto const allocator = buckets_.get_allocator();
    auto old = std::exchange(buckets_,
                             Buckets(std::size_t{1} << bucketBits, Bucket(allocator), allocator));
    bucketBits_ = bucketBits;
    firstUsed_ = 0;
    // Last entry first, so that each goes to the front of its new bucket.
    for (auto from = old.rbegin(); from != old.rend(); ++from) {
      for (from->reverse(); !from->empty();) {
        Bucket& to = buckets_[bucketOf(from->front().rank)];
        to.splice_after(to.before_begin(), *from, from->before_begin());
      }
    }
  }

  /// Made with the first entry: most maps of a large tree stay empty.
  Buckets buckets_;
  std::size_t size_ = 0;
  /// No bucket below this one holds an entry. It keeps draining from the front linear.
  mutable std::size_t firstUsed_ = 0;
  unsigned bucketBits_ = 0;
};

/// A map with constant-time lookup that iterates in bucket order.
template <class K, class V>
using HashMap = KeyedMap<K, V, HashStore<K, V>>;

} // namespace Zet
