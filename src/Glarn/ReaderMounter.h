// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/RootPath.h>
#include <Mem/Watch.h>
#include <Orvo/EventLoop.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Glarn {

class ControlBase;

/// Makes a reader's or shadow's map follow its writer. At every event it compares the table on disk
/// with the one that the map holds, and mounts again if they differ. The file watch brings the
/// events; a timer is the fallback for as long as the map is not fully attached, or the system
/// refuses the watch.
///
/// The callbacks of a mount can destroy the map, so the mounter keeps itself alive through an
/// event.
class ReaderMounter final : public Mem::InotifyMgr::Watcher,
                            public std::enable_shared_from_this<ReaderMounter>,
                            private Orvo::Platform::TimeoutHandler,
                            private Orvo::Platform::CallbackHandler {
public:
  /// Seconds between two attempts to mount.
  static constexpr double remountTime = 60;

  ReaderMounter(Orvo::Platform::DebugHandler& handler, ControlBase& map);

  void notify(std::string const& name, std::uint32_t mask) override;
  /// Expiries of the timer since the map was last fully attached.
  std::uint32_t remountTimeouts() const override { return remountTimeouts_; }

  /// The map has detached, perhaps of its own accord.
  void tableLost() { armTimer(); }

  /// The map has no more use for this mounter, and may be gone.
  void dismiss() { map_ = nullptr; }
  bool serving() const { return map_ != nullptr; }

private:
  void timeout() override;
  void callback() override { notify("deferred event", 0); }

  void follow(std::string const& eventName);
  void troubleIs(std::optional<std::string> trouble);
  void retry();
  void armTimer();
  bool fullyAttached() const;

  ControlBase* map_;
  RootPath root_;
  Mem::WatchDescriptor::Reader watch_;
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
  /// For an event that a callback raises while the map is changing its table object.
  std::shared_ptr<Orvo::Platform::CallbackControl> deferredEvent_;
  /// Why the generation file cannot be read, while it cannot and is there.
  std::optional<std::string> trouble_;
  std::uint32_t remountTimeouts_ = 0;
  bool following_ = false;
};

} // namespace Glarn
