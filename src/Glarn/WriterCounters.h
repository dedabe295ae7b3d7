// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace Glarn::Writer {

/// What one writer has done since it attached. It lives in the writer's own memory.
struct Counters {
  std::uint64_t slotAllocs = 0;
  std::uint64_t slotFrees = 0;
  std::uint64_t slotRemaps = 0; ///< Resizes that moved the mapping; likewise for the other files.
  std::uint64_t slotGrows = 0;
  std::uint64_t slotShrinks = 0;
  std::uint64_t bucketResizes = 0;
  std::uint64_t bucketRemaps = 0;

  std::uint64_t tombstonesWritten = 0;
  std::uint64_t notificationsWritten = 0;
  std::uint32_t liveNotifications = 0; ///< Entries of the queue that are no tombstones.
  std::uint64_t compactions = 0;
  std::uint64_t pruningCompactions = 0;
  std::uint64_t prunedNotifications = 0;
  std::uint64_t lastSequence = 0;
  std::uint64_t conquerResizes = 0;
  std::uint64_t conquerRemaps = 0;

  /// Copied from the kick protocol when the counters are asked for.
  std::uint32_t kickStat1 = 0; ///< Connections accepted.
  std::uint32_t kickStat2 = 0; ///< Connections that have ended.
  std::uint32_t readers = 0;
  std::uint32_t kickStat3 = 0; ///< Wake-ups sent.

  std::uint64_t directWrites = 0;
  std::uint64_t directCommits = 0;
  std::uint64_t sentryEvents = 0; ///< Filled in by the map front, which owns the sentry.
  std::uint64_t slowNexts = 0;    ///< Iteration steps that could not use their hint.

  bool operator==(Counters const&) const = default;
};

} // namespace Glarn::Writer
