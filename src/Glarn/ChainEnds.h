// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Local.h>

#include <cstdint>

namespace Glarn {

/// For each bucket below a count, the slot whose link ends the part of its chain that stays with
/// it, or `noSlot` for its head: where a doubling cuts the chain, or where a halving joins it to
/// its partner. The entries live in this process alone, in memory that is asked for a batch at a
/// time, and a request that fails throws `Orvo::MemoryResourceException` with them as they were.
class ChainEnds {
public:
  /// `what` names the entries in the error: "cuts" or "joins".
  ChainEnds(Orvo::Platform::DebugHandler& handler, char const* what)
      : region_(handler), what_(what) {}

  /// Makes room for the entries of the buckets below `end`.
  void reserve(std::uint32_t end);
  std::uint32_t& operator[](std::uint32_t bucket) const {
    return static_cast<std::uint32_t*>(region_.base())[bucket];
  }
  /// Gives back the memory.
  void clear() { region_.resize(0); }
  /// Trades entries with another, which cannot fail.
  void swap(ChainEnds& other) noexcept { region_.swap(other.region_); }

private:
  Mem::Local region_;
  char const* what_;
};

} // namespace Glarn
