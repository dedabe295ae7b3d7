// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace Glarn {

/// What one reader has done since it was built. A shadow counts into the block of its own reader.
///
/// The counters wrap and are never reset, not by a detach either. Only the owning thread writes
/// them.
struct ReaderCounters {
  // Reading the writer's slots and buckets.
  std::uint32_t lookasideReads = 0; ///< Slot reads that met an update in progress.
  std::uint32_t lookupRestarts = 0; ///< Walks begun again because a link changed under them.
  std::uint32_t slowNexts = 0;      ///< Iteration steps that could not use their hint.
  std::uint32_t bucketResizes = 0;  ///< New bucket counts adopted.
  std::uint32_t bucketRemaps = 0;   ///< Those of them that moved the mapping.
  std::uint32_t slotResizes = 0;    ///< New slot counts adopted.
  std::uint32_t slotRemaps = 0;     ///< Those of them that moved the mapping.

  // Following the notification queue.
  std::uint64_t sequence = 0;             ///< The local copy is in step up to this sequence.
  std::uint32_t connections = 0;          ///< Connections made to the writer.
  std::uint32_t kicks = 0;                ///< Wake-ups from the writer.
  std::uint32_t notifications = 0;        ///< Notifications delivered to the store.
  std::uint32_t notificationsSkipped = 0; ///< Notifications that a later one had superseded.
  std::uint32_t conquerSwaps = 0;         ///< Position searches, and steps ended by a file switch.
  std::uint32_t conquerSearchSteps = 0;   ///< Halving steps of the position searches.
  std::uint32_t conquerEmpty = 0;         ///< Steps that found the queue empty.
  std::uint32_t conquerCaughtUp = 0;      ///< Steps that had caught up with the writer.
  std::uint32_t conquerYields = 0;        ///< Walks that ran out of their time slice.
  std::uint32_t conquerResizes = 0;       ///< New queue capacities adopted.
  std::uint32_t conquerRemaps = 0;        ///< Those of them that moved the mapping.

  // Synchronising a shadow.
  std::uint64_t syncSequence = 0; ///< The sequence of the last completed synchronisation.
  std::uint32_t syncYields = 0;   ///< Slices of a synchronisation that ran out of time.
  std::uint32_t resyncs = 0;      ///< Resynchronisations started.

  // A shadow's store.
  std::uint32_t storeGrows = 0;     ///< Times the local slot array grew.
  std::uint32_t storeShrinks = 0;   ///< Times it shrank, or was released by a flush.
  std::uint32_t doSlotFailures = 0; ///< Slot updates that the store refused.
  std::uint32_t keyMismatches = 0;  ///< Key-only reads that found another key in the shared slot.
  std::uint32_t inFlightHits = 0;   ///< Lookups answered from the entry being applied.
  std::uint32_t inFlightMisses = 0; ///< Lookups of another key while an entry is being applied.

  // A shadow's hash index.
  std::uint32_t members = 0;      ///< Entries in the local copy.
  std::uint32_t indexWrites = 0;  ///< Keys written to the index.
  std::uint32_t indexMoves = 0;   ///< Those of them that moved a key to another slot.
  std::uint32_t indexGrows = 0;   ///< Doublings.
  std::uint32_t indexShrinks = 0; ///< Halvings.
  std::uint32_t indexRebases = 0; ///< Times the index followed the slot array to a new address.

  // Filled in by the map front, which owns the mounter.
  std::uint32_t mounterEvents = 0;
  std::uint32_t remountTimeouts = 0; ///< Attempts to mount since the map was last fully attached.

  bool operator==(ReaderCounters const&) const = default;
};

} // namespace Glarn
