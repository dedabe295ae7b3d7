// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Util.h>
#include <Zet/Arena.h>
#include <Zet/KeyedMap.h>

#include <algorithm>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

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

/// The rank of a key, the first part of the order in which every `HashMap` walks its keys whatever
/// else it holds: the bit-reversed hash. Keys of equal rank go by `<`.
template <Hashable K>
std::uint32_t hashRank(K const& key) {
  return Orvo::Util::reverse(hashOf(key));
}

/// Entries sorted by rank, the bit-reversed hash, and cut into buckets by the rank's top bits.
/// Doubling the buckets cuts each in two and leaves the order as it is, so a walk can go on from a
/// key however the map has changed. The standard hashed containers do not promise that, and a tree
/// by rank takes many times as long to find a key. Keys of equal rank are sorted by `<`.
///
/// Entries and buckets come from the heap, or from the arena of an arena object that holds the map
/// (`placeIn`); a bucket is one pointer, and the arena costs the map nothing when there is none.
template <class K, class V>
class HashStore {
public:
  using Entry = std::pair<K const, V>;

  HashStore() = default;
  /// Takes the entries and the memory they came from, and leaves the other empty in its own.
  HashStore(HashStore&& other) noexcept
      : buckets_(std::exchange(other.buckets_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        arena_(other.arena_),
        firstUsed_(std::exchange(other.firstUsed_, 0)),
        bucketBits_(std::exchange(other.bucketBits_, 0)) {}
  /// A copy takes the heap. It delegates, so that the entries copied so far go if one fails.
  HashStore(HashStore const& other) : HashStore() {
    for (Entry const* entry = other.first(); entry; entry = other.upperBound(entry->first))
      insert(entry->first, entry->second);
  }
  HashStore& operator=(HashStore const&) = delete;
  HashStore& operator=(HashStore&&) = delete;
  ~HashStore() {
    for (std::size_t bucket = 0; bucket < bucketCount(); ++bucket)
      for (Node* node = buckets_[bucket]; node;)
        release(std::exchange(node, node->next));
    releaseBuckets(buckets_, bucketBits_);
  }

  /// While the map is empty.
  void placeIn(Arena& arena) { arena_ = &arena; }

  std::size_t size() const { return size_; }

  Entry const* first() const {
    while (firstUsed_ < bucketCount() && !buckets_[firstUsed_])
      ++firstUsed_;
    return firstFrom(firstUsed_);
  }

  Entry const* find(K const& key) const {
    if (size_ == 0)
      return nullptr;
    std::uint32_t const rank = rankOf(key);
    for (Node const* node = buckets_[bucketOf(rank)]; node; node = node->next)
      if (node->rank == rank && node->entry.first == key)
        return &node->entry;
    return nullptr;
  }

  Entry const* upperBound(K const& key) const {
    if (size_ == 0)
      return nullptr;
    std::uint32_t const rank = rankOf(key);
    for (Node const* node = buckets_[bucketOf(rank)]; node; node = node->next)
      if (node->rank != rank ? node->rank > rank : key < node->entry.first)
        return &node->entry;
    return firstFrom(bucketOf(rank) + 1);
  }

  /// The key must be absent.
  void insert(K const& key, V value) {
    if (size_ == bucketCount())
      rehash(buckets_ ? bucketBits_ + 1 : initialBucketBits);
    std::uint32_t const rank = rankOf(key);
    Node** const link = before(rank, key);
    *link = make(*link, rank, key, std::move(value));
    firstUsed_ = std::min<std::size_t>(firstUsed_, bucketOf(rank));
    ++size_;
  }

  std::optional<V> extract(K const& key) {
    if (!find(key))
      return std::nullopt;
    // A walk crosses every bucket, so they must not stay many once the entries are few. This comes
    // first, so that a lack of memory leaves the entry where it is.
    if (size_ <= bucketCount() / 8 && bucketBits_ > initialBucketBits)
      rehash(bucketBits_ - 1);
    Node** const link = before(rankOf(key), key);
    Node* const node = std::exchange(*link, (*link)->next);
    V value = std::move(node->entry.second);
    release(node);
    --size_;
    return value;
  }

private:
  struct Node {
    Node* next;
    std::uint32_t rank;
    Entry entry;
  };

  /// Most maps of a model hold a few entries, so they start small.
  static constexpr unsigned initialBucketBits = 3;

  static std::uint32_t rankOf(K const& key) { return hashRank(key); }
  std::size_t bucketOf(std::uint32_t rank) const { return rank >> (32 - bucketBits_); }
  std::size_t bucketCount() const { return buckets_ ? std::size_t{1} << bucketBits_ : 0; }

  /// The link that leads to where the key stands, or would stand.
  Node** before(std::uint32_t rank, K const& key) {
    Node** link = &buckets_[bucketOf(rank)];
    for (; *link; link = &(*link)->next) {
      Node const& node = **link;
      if (node.rank != rank ? node.rank > rank : !(node.entry.first < key))
        break;
    }
    return link;
  }

  Entry const* firstFrom(std::size_t bucket) const {
    for (; bucket < bucketCount(); ++bucket)
      if (buckets_[bucket])
        return &buckets_[bucket]->entry;
    return nullptr;
  }

  void rehash(unsigned bucketBits) {
    Node** const old = std::exchange(buckets_, makeBuckets(bucketBits));
    std::size_t const oldCount = old ? std::size_t{1} << bucketBits_ : 0;
    unsigned const oldBits = std::exchange(bucketBits_, static_cast<std::uint8_t>(bucketBits));
    firstUsed_ = 0;
    // The entries stand in one order across the buckets, old and new, so each goes to the end of
    // its new bucket.
    Node** end = nullptr;
    std::size_t current = 0;
    for (std::size_t bucket = 0; bucket < oldCount; ++bucket) {
      for (Node* node = old[bucket]; node; node = node->next) {
        std::size_t const to = bucketOf(node->rank);
        if (!end || to != current) {
          if (end)
            *end = nullptr;
          current = to;
          end = &buckets_[to];
        }
        *end = node;
        end = &node->next;
      }
    }
    if (end)
      *end = nullptr;
    releaseBuckets(old, oldBits);
  }

  bool fromArena(std::size_t bytes) const { return arena_ && bytes <= Arena::largestPiece; }

  Node** makeBuckets(unsigned bucketBits) const {
    std::size_t const count = std::size_t{1} << bucketBits;
    void* const place = fromArena(count * sizeof(Node*))
                            ? arena_->take(count * sizeof(Node*), alignof(Node*))
                            : std::malloc(count * sizeof(Node*));
    if (!place)
      throw std::bad_alloc();
    return static_cast<Node**>(std::memset(place, 0, count * sizeof(Node*)));
  }

  void releaseBuckets(Node** buckets, unsigned bucketBits) const {
    if (!buckets)
      return;
    if (fromArena((std::size_t{1} << bucketBits) * sizeof(Node*)))
      arena_->release();
    else
      std::free(static_cast<void*>(buckets));
  }

  Node* make(Node* next, std::uint32_t rank, K const& key, V&& value) const {
    if (!arena_)
      return new Node{next, rank, {key, std::move(value)}};
    void* const place = arena_->take(sizeof(Node), alignof(Node));
    if (!place)
      throw std::bad_alloc();
    return ::new (place) Node{next, rank, {key, std::move(value)}};
  }

  void release(Node* node) const {
    if (!arena_) {
      delete node;
      return;
    }
    node->~Node();
    arena_->release();
  }

  /// Made with the first entry: most maps of a large tree stay empty.
  Node** buckets_ = nullptr;
  std::size_t size_ = 0;
  Arena* arena_ = nullptr;
  /// No bucket below this one holds an entry. It keeps draining from the front linear.
  mutable std::uint32_t firstUsed_ = 0;
  std::uint8_t bucketBits_ = 0;
};

/// A map with constant-time lookup that iterates in bucket order.
template <class K, class V>
using HashMap = KeyedMap<K, V, HashStore<K, V>>;

} // namespace Zet
