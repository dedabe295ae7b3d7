// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the child processes of the soak do. Each ends with a violation if it finds one.

#include "Board.h"
#include <Glarn/MapDescriptor.h>
#include <support/Process.h>

namespace Soak {

/// Takes the table over, checks it against the ledger and says "open". Then it fills and empties it
/// without end. On a message it rests, checks the table and answers; on the next it waits until so
/// many shadows have caught up, answers, and goes on.
void write(Board& board, std::uint32_t seed, Testing::Channel const& parent);

/// Checks all that it reads of the table against the ledger, and counts its walks in
/// `board.walks[index]`. On a message it waits until it has just what the ledger has, and answers.
void follow(Board& board, std::size_t index, Glarn::MapDescriptor const& options,
            std::uint32_t seed, Testing::Channel const& parent);

/// Mounts a table of its own over and over, in every way that there is, and checks that the process
/// does not grow. It answers with what it has done.
void remount(Testing::Channel const& parent);

/// Grows and shrinks a table for so many seconds on a small file system of its own, which another
/// process keeps filling, and checks that no follower dies of it. It answers with what it has done.
void crowdedShrinks(double seconds, std::uint32_t seed, Testing::Channel const& parent);

} // namespace Soak
