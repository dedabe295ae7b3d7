// SPDX-License-Identifier: Apache-2.0
#include <Orvo/EventLoop.h>
#include <Orvo/EventLoopTesting.h>
#include <Orvo/Util.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/Wait.h>

#include <event2/event.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace Orvo::Platform {
namespace {

using Testing::eventually;

/// Counts its calls of every kind, and runs `action` in each.
struct Probe : TimeoutHandler, CallbackHandler, FdEventHandler {
  // The watch is created here because it needs the pipe's read end, which is not open until the
  // body runs.
  Probe() {
    int ends[2];
    checked("pipe", "", [&] { return ::pipe(ends); });
    in.reset(ends[0]);
    out.reset(ends[1]);
    watch = getFdControl(this, in.get());
  }

  // The handlers do not read the byte back, so the pipe stays readable.
  void makeReadable() const { ASSERT_EQ(::write(out.get(), "x", 1), 1); }

  void timeout() override { called(); }
  void callback() override { called(); }
  void readFdEvent(int) override { called(); }
  bool handleTimeoutException() override { return hooked(); }
  bool handleCallbackException() override { return hooked(); }
  bool handleFdException(int) override { return hooked(); }

  void called() {
    ++calls;
    // Runs a copy because the action may destroy this probe, and its own std::function with it. No
    // member may be touched after the call.
    if (auto const copy = action)
      copy();
  }
  // Returning false leaves the exception to the loop, which then logs it.
  bool hooked() {
    ++hooks;
    return false;
  }

  int calls = 0;
  int hooks = 0;
  std::function<void()> action;
  Fd in, out;
  std::shared_ptr<TimerControl> timer = getTimerControl(this);
  std::shared_ptr<CallbackControl> later = getCallbackControl(this);
  // Declared after the descriptors, so it is released before they close.
  std::shared_ptr<FdControl> watch;
};

/// Each way to have a probe called on the next turn.
std::function<void(Probe&)> const triggers[] = {
    [](Probe& probe) { probe.timer->arm(0); },
    [](Probe& probe) { probe.later->schedule(); },
    [](Probe& probe) {
      probe.makeReadable();
      probe.watch->watchReadableIs(true);
    },
};

TEST(EventLoop, RearmingReplacesAnExpiryAndTestsNeedNotWaitForIt) {
  Probe probe;
  probe.timer->arm(0);
  probe.timer->arm(600);
  // Half of the 600 seconds leaves the timer pending; it would have fired had the first arm(0)
  // survived.
  EventLoop::advanceTimers(300);
  EventLoop::poll();
  EXPECT_EQ(probe.calls, 0);
  EventLoop::advanceTimers(300);
  EventLoop::poll();
  EXPECT_EQ(probe.calls, 1);
  EXPECT_FALSE(probe.timer->armed());
}

TEST(EventLoop, ATimerIsNeverEarlyAndStopEndsTheRun) {
  Probe probe;
  probe.action = EventLoop::stop;
  double const start = time();
  probe.timer->arm(0.01);
  EventLoop::run();
  EXPECT_GE(time() - start, 0.01);
  EXPECT_FALSE(EventLoop::runUntil([] { return false; }, 0.01));
}

TEST(EventLoop, DroppingTheControlCancels) {
  for (auto const& trigger : triggers) {
    Probe probe;
    trigger(probe);
    // The probe itself stays alive, so only the loss of its controls can stop the call.
    probe.timer = nullptr;
    probe.later = nullptr;
    probe.watch = nullptr;
    EventLoop::poll();
    EXPECT_EQ(probe.calls, 0);
  }
}

TEST(EventLoop, AnExceptionGoesToTheHookAndTheLog) {
  for (auto const& trigger : triggers) {
    Testing::LogCapture const log;
    Probe probe;
    probe.action = [] { throw Exception("oops"); };
    trigger(probe);
    EventLoop::poll();
    EXPECT_EQ(probe.hooks, 1);
    EXPECT_TRUE(log.contains("oops"));
  }
}

TEST(EventLoop, AHandlerMayDestroyItselfAndEvenThrowAfterwards) {
  for (auto const& trigger : triggers) {
    Testing::LogCapture const log;
    auto probe = std::make_unique<Probe>();
    probe->action = [&] {
      // After this the probe is gone, so its hook cannot be called and the log is the only place
      // left for the exception.
      probe.reset();
      throw std::runtime_error("gone");
    };
    trigger(*probe);
    EventLoop::poll();
    EXPECT_TRUE(log.contains("gone"));
  }
}

TEST(EventLoop, ACallbackThatReschedulesItselfRunsOnceATurn) {
  Probe busy;
  busy.action = [&] { busy.later->schedule(); };
  busy.later->schedule();
  // Scheduling twice before a turn gives one call. Rescheduling inside the callback waits for the
  // next turn, so two polls make two calls.
  busy.later->schedule();
  EventLoop::poll();
  EventLoop::poll();
  EXPECT_EQ(busy.calls, 2);
}

TEST(EventLoop, AForkedChildHasItsOwnLoopAndLeavesTheParentsAlone) {
  auto inherited = std::make_unique<Probe>();
  inherited->watch->watchReadableIs(true);
  inherited->timer->arm(600);
  pid_t const pid = ::fork();
  if (pid == 0) {
    Probe own;
    own.later->schedule();
    // Would make the inherited timer due as well if the child's loop still held it; its calls must
    // stay at 0.
    EventLoop::advanceTimers(600);
    bool const sound = eventually([&] { return own.calls == 1; }) && inherited->calls == 0;
    // Destroys the inherited controls in the child, which must not remove the parent's watch; the
    // parent checks this below by making the pipe readable.
    inherited.reset();
    ::_exit(sound ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  inherited->makeReadable();
  EXPECT_TRUE(eventually([&] { return inherited->calls > 0; }));
}

TEST(EventLoop, AChildForkedByAHandlerDoesNotFinishItsParentsTurn) {
  pid_t pid = -1;
  Probe probes[2];
  for (Probe& probe : probes) {
    // Only the first handler to run forks. In the parent pid then holds the child's id and in the
    // child 0, so neither forks again.
    probe.action = [&] { pid = pid == -1 ? ::fork() : pid; };
    probe.makeReadable();
    probe.watch->watchReadableIs(true);
  }
  EventLoop::poll();
  // Both pipes are readable in one turn. The child returns from the handler that forked it and
  // stops at 1 call, while the parent goes on to 2.
  int const calls = probes[0].calls + probes[1].calls;
  if (pid == 0)
    ::_exit(calls == 1 ? 0 : 1);
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls, 2);
}

TEST(EventLoop, RunsOnAHostsBase) {
  // Uses a separate process because the base belongs to the whole loop, and setting it again once
  // in use throws.
  Testing::Process host([](Testing::Channel const&) {
    Testing::LogCapture const log;
    event_base* const base = event_base_new();
    EventLoop::eventBaseIs(base);
    Probe probe;
    probe.later->schedule();
    EXPECT_THROW(EventLoop::eventBaseIs(nullptr), InvalidInitializeException);
    // Dispatch returns only when no events are pending, so the loop must leave none behind after
    // the callback.
    event_base_dispatch(base);
    EXPECT_EQ(probe.calls, 1);
  });
  EXPECT_EQ(host.wait(), 0);
}

} // namespace
} // namespace Orvo::Platform
