// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Ambush.h"
#include <support/TestRecord.h>

#include <fmt/core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace Soak {

inline constexpr char const* tableName = "soak";
inline constexpr std::uint32_t mostRecords = 256'000;

/// What has become of one key. Each write or removal raises the version, and a record carries the
/// version that wrote it as its generation.
struct alignas(8) KeyState {
  std::uint32_t version = 0;
  std::uint32_t removedAt = 0;

  bool present() const { return version != removedAt; }
  /// What a lookup gives: the record's generation, or 0 for none.
  std::uint32_t generation() const { return present() ? version : 0; }

  KeyState written() const { return {version + 1, removedAt}; }
  KeyState removed() const { return {version + 1, version + 1}; }

  std::string stringValue() const { return fmt::format("{} (removed at {})", version, removedAt); }
};

/// The writer sets `begun` before it changes a key and `done` afterwards. Whatever is read of the
/// key in between two looks at the ledger must therefore lie between the first look's `done` and
/// the second's `begun`, and so must what the next writer finds.
struct LedgerEntry {
  std::atomic<KeyState> begun;
  std::atomic<KeyState> done;
};

/// The memory that all processes of the soak share, and that outlives each of them.
struct Board {
  using Count = std::atomic<std::uint64_t>;

  std::array<LedgerEntry, mostRecords> ledger;
  /// The restart generation of the table that the ledger describes; 0 while it describes none.
  std::atomic<std::uint32_t> table;
  /// The table holds no key from this id on.
  std::atomic<std::uint32_t> span;
  /// The key that the writer is rewriting over and over.
  std::atomic<std::uint32_t> hot;
  /// Set while the writer is in a call that may change its files. If it dies elsewhere, the table
  /// must be kept.
  std::atomic<bool> changing = true;

  std::atomic<bool> fullCycleWanted;
  /// Where the writer is to die. It clears this as it does.
  std::atomic<Site> ambush;

  alignas(64) Count changes;
  Count cycles, fullCycles, tablesKept, tablesLost;
  alignas(64) Count lookups, callbacks;
  std::array<Count, 8> walks; ///< By follower.
};

/// The lowest ids share a few hashes, so that a small table has long chains.
inline Testing::TestKey keyOf(std::uint32_t id) {
  using Testing::TestKey;
  return id < 256 ? TestKey(id, TestKey(id % 8).hash() ^ (TestKey(id).hash() << 28)) : TestKey(id);
}

} // namespace Soak
