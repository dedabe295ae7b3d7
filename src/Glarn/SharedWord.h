// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Atomics.h>
#include <SharedMem/VersionedRef.h>

#include <cstdint>

namespace Glarn {

/// A 32-bit word of a table file that changes while readers look at it. A load that sees a store
/// also sees all that the writer stored before it.
class SharedWord {
public:
  SharedWord() = default;
  explicit SharedWord(std::uint32_t value) : word_(value) {}

  std::uint32_t load() const { return Mem::Atomics::load32(&word_); }
  void store(std::uint32_t value) { Mem::Atomics::store32(&word_, value); }
  std::uint32_t const* address() const { return &word_; }

private:
  std::uint32_t word_ = 0;
};

/// The same for an aligned 64-bit word.
class SharedWord64 {
public:
  std::uint64_t load() const { return Mem::Atomics::load64(&word_); }
  void store(std::uint64_t value) { Mem::Atomics::store64(&word_, value); }

private:
  std::uint64_t word_ = 0;
};

/// What a versioned count's version rises by at each change.
inline constexpr std::uint32_t countVersionStep = 1;

/// A private copy of a file's header that was taken while `count`, the header's versioned count,
/// stood still.
template <class Header>
Header stableCopy(Header const& shared, Mem::VerU32 const& count) {
  Header copy;
  Mem::VerU32 before;
  do {
    before = count.loadAtomic();
    Mem::Atomics::loadRecord(copy, shared);
  } while (count.loadAtomic() != before);
  return copy;
}

} // namespace Glarn
