// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/String.h>

#include <cstddef>
#include <functional>
#include <string>

namespace Zet::NboAttrLog {

/// Where a change is noted when it cannot be written at once. The trees end equal either way.
enum class Deferral {
  /// An entity has a flow-out only while it owes something, which takes the least memory.
  onDemand,
  /// An entity keeps its flow-out, which spares the allocations when the peer is often behind. A
  /// string then waits for the next turn even when there is room.
  standing,
};

/// The settings of one end of a connection.
struct Options {
  /// What error texts call the other end.
  String peerName = "peer";

  /// The copy may not be changed. Set at the sharing end, this is also enforced against the peer.
  bool readOnly = false;

  /// The size of each of the two buffers, at least 64 KiB.
  std::size_t bufferSize = std::size_t{256} << 10;

  Deferral deferral = Deferral::onDemand;

  /// Defers changes even when there is room, so that the peer gets only the last value that each
  /// turn of the event loop leaves.
  bool coalesce = false;

  /// Both are called from the event loop, and may destroy the connection.
  std::function<void()> onInStep = {};
  std::function<void(std::string const& error)> onLost = {};
};

} // namespace Zet::NboAttrLog
