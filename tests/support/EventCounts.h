// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Kresk/Writer.h>

#include <utility>

namespace Testing {

/// Follows the event counters of this process.
class EventCounts {
public:
  using Counts = Kresk::Writer::Counts;

  /// The counters that have moved since construction or the last call, and by how much.
  Counts take() {
    Counts before = std::exchange(seen_, Kresk::writer().counts());
    Counts moved;
    for (auto const& [name, count] : seen_)
      if (count != before[name])
        moved[name] = count - before[name];
    return moved;
  }

private:
  Counts seen_ = Kresk::writer().counts();
};

} // namespace Testing
