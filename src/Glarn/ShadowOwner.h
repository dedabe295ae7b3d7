// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace Glarn {

/// What a shadow needs of the map that owns it.
///
/// Each of these calls, like each change callback, may detach the shadow. None may destroy it: an
/// owner that is done with a running shadow calls `disown` and deletes it once the call is over.
class ShadowOwner {
public:
  /// The first copy of the table is complete.
  virtual void collectionReadyIs(bool ready) = 0;

  /// The writer's files make no sense. The owner is expected to detach the shadow.
  virtual void corruptionDetected(std::string const& message) = 0;

  /// The connection to the writer is gone. The owner is expected to call `initialize` again, now
  /// and whenever a writer may have started.
  virtual void handleDisconnect() = 0;

protected:
  ~ShadowOwner() = default;
};

struct ShadowOptions {
  /// Copy the keys only, and read a value from the writer's slot when it is asked for.
  bool keyshadow = false;
  /// Make the first copy from the event loop, not inside `initialize`.
  bool asynchronous = false;
  /// Report every entry as removed when the shadow is detached.
  bool notifyFlush = false;
};

} // namespace Glarn
