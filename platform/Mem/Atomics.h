// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

/// Every access to a word that two processes share. One process stores; the others only load.
///
/// Each store is a release and each load an acquire, so a reader that sees a store also sees all
/// that the writer stored before it. Records are too wide for that and are copied the sequence-lock
/// way instead: the copy may be torn, and a guarding word read before and after it tells.
namespace Mem::Atomics {

namespace Detail {

template <class Word>
Word load(void const* address, std::memory_order order) {
  // std::atomic_ref takes no const object, although a load never writes.
  return std::atomic_ref<Word>(*static_cast<Word*>(const_cast<void*>(address))).load(order);
}

template <class Word>
void store(void* address, Word value, std::memory_order order) {
  std::atomic_ref<Word>(*static_cast<Word*>(address)).store(value, order);
}

struct FromShared {
  template <class Word>
  static void copy(std::byte* to, std::byte const* shared) {
    auto const word = load<Word>(shared, std::memory_order_relaxed);
    std::memcpy(to, &word, sizeof word);
  }
};

struct ToShared {
  template <class Word>
  static void copy(std::byte* shared, std::byte const* from) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    store(shared, word, std::memory_order_relaxed);
  }
};

/// Copies in the widest words that the shared side's address allows.
template <class Direction, class Record>
void copyWords(Record& to, Record const& from, Record const& shared) {
  static_assert(std::is_trivially_copyable_v<Record>);
  static_assert(sizeof(Record) % 4 == 0 && alignof(Record) >= 4);
  auto* const target = reinterpret_cast<std::byte*>(&to);
  auto const* const source = reinterpret_cast<std::byte const*>(&from);
  std::size_t offset = 0;
  if (reinterpret_cast<std::uintptr_t>(&shared) % 8 == 0) [[likely]] {
#pragma GCC unroll 16
    for (; offset + 8 <= sizeof(Record); offset += 8)
      Direction::template copy<std::uint64_t>(target + offset, source + offset);
  }
  for (; offset < sizeof(Record); offset += 4)
    Direction::template copy<std::uint32_t>(target + offset, source + offset);
}

} // namespace Detail

/// Whether a 64-bit word can be loaded and stored whole, without a lock.
inline bool checkCpuSupport() { return std::atomic_ref<std::uint64_t>::is_always_lock_free; }

/// Pairs with store32. The address is a multiple of 4.
inline std::uint32_t load32(std::uint32_t const* address) {
  return Detail::load<std::uint32_t>(address, std::memory_order_acquire);
}

inline void store32(std::uint32_t* address, std::uint32_t value) {
  Detail::store(address, value, std::memory_order_release);
}

/// Pairs with store64. The address is a multiple of 8.
inline std::uint64_t load64(std::uint64_t const* address) {
  return Detail::load<std::uint64_t>(address, std::memory_order_acquire);
}

inline void store64(std::uint64_t* address, std::uint64_t value) {
  Detail::store(address, value, std::memory_order_release);
}

/// Copies a shared record, perhaps torn. The fence pairs with that of storeRecord: if the copy
/// holds any word of a later write, the next load of the guarding word sees that the write has
/// begun.
template <class Record>
void loadRecord(Record& to, Record const& shared) {
  Detail::copyWords<Detail::FromShared>(to, shared, shared);
  std::atomic_thread_fence(std::memory_order_acquire);
}

/// Overwrites a shared record. The fence keeps the words behind the store that announced the write;
/// the release store that ends the write keeps them ahead of itself.
template <class Record>
void storeRecord(Record& shared, Record const& from) {
  std::atomic_thread_fence(std::memory_order_release);
  Detail::copyWords<Detail::ToShared>(shared, from, shared);
}

} // namespace Mem::Atomics
