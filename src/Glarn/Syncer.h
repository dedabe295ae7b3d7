// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ReaderCounters.h>
#include <Glarn/TimeSlice.h>
#include <Orvo/Debug.h>
#include <Orvo/EventLoop.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Glarn {

/// Takes a shadow over every slot of the writer's table, in time slices on the event loop.
///
/// It goes from the top down because a shrinking writer moves records downward: a record that moves
/// during the pass is met again, not missed. A slot that throws anything but a corruption is tried
/// again after a pause. The owner may call `notifying` and `cancel` from any of its hooks.
class Syncer final : public Orvo::Platform::CallbackHandler,
                     public Orvo::Platform::TimeoutHandler,
                     public Orvo::Debuggable {
public:
  class Owner {
  public:
    /// Makes the local slot agree with the writer's. With `compare`, only a difference is reported.
    virtual bool syncSlot(std::uint32_t slotIndex, bool compare) = 0;
    virtual void syncComplete() = 0;
    virtual void corruptionDetected(std::string const& message) = 0;

    /// No slice yields before the shadow is initialized.
    virtual bool initialized() const = 0;
    /// For each `TimeSlice`.
    virtual double yieldTime() const = 0;
    virtual std::uint32_t sample() const = 0;

  protected:
    ~Owner() = default;
  };

  /// An asynchronous syncer leaves even the first slice of a pass to the event loop.
  Syncer(Orvo::Platform::DebugHandler& handler, Owner& owner, ReaderCounters& counters,
         bool asynchronous);

  /// Starts a pass over the slots below `numSlots`, in place of any that is pending.
  void sync(std::uint32_t numSlots, bool resync);
  /// The same, but no hook runs before this has returned. Any hook may call it.
  void syncLater(std::uint32_t numSlots, bool resync);
  /// Pauses or resumes.
  void notifying(bool on);
  /// Drops the pending pass, which will never complete.
  void cancel();

  /// From `sync` until just before `syncComplete`, also for a pass over no slots.
  bool pending() const { return pending_; }

private:
  void callback() override { doSync(); }
  void timeout() override { doSync(); }

  void begin(char const* manner, std::uint32_t numSlots, bool resync);
  void doSync();
  std::uint32_t runSlice(TimeSlice& slice);
  void syncNextSlot();
  void finishSlice(std::uint32_t synced);
  void unschedule();

  Owner& shadow_;
  ReaderCounters& counters_;
  std::shared_ptr<Orvo::Platform::CallbackControl> callbackControl_;
  std::shared_ptr<Orvo::Platform::TimerControl> retryTimer_;
  bool const asynchronous_;
  bool pending_ = false;
  bool yield_ = false;
  bool stop_ = false;
  bool resync_ = false;
  /// The slots still to do are those below this one.
  std::uint32_t currentSlot_ = 0;
};

} // namespace Glarn
