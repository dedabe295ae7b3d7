// SPDX-License-Identifier: Apache-2.0
#pragma once

// A writer that takes one table through growth, shrinking and compaction without end, and followers
// that check all they read of it. Each runs in a process of its own.

#include <Glarn/MapDescriptor.h>
#include <support/Process.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Testing::Churn {

/// What the processes know of each other apart from the table.
struct Board {
  /// The keys from `staysFrom` up to `staysTo` are in the table. The writer raises the upper bound
  /// after it has added a key, and the lower one before it removes one. A key is added when the
  /// table is at its fullest, so that the shrink that follows has to move it.
  std::atomic<std::uint32_t> staysFrom = 0;
  std::atomic<std::uint32_t> staysTo = 0;
  /// Off where the table may be lost and made anew.
  bool keysStay = true;

  std::atomic<std::uint32_t> cycles = 0;
  /// The writer's counts.
  std::atomic<std::uint32_t> shrinks = 0;
  std::atomic<std::uint32_t> compactions = 0;
  /// How often each kind of follower has checked a mounted table, by its mode.
  std::atomic<std::uint32_t> checks[4] = {};

  /// A board that forked children share.
  static std::shared_ptr<Board> make();
};

/// Says "open", then churns until the parent sends something. It answers with the table's digest,
/// and serves its followers until the next message.
void write(Board& board, std::uint32_t seed, Channel const& parent);

/// Says "open", then checks until the parent sends a digest, which its own map must come to have.
void follow(Board& board, Glarn::GlarnType mode, Channel const& parent);

} // namespace Testing::Churn
