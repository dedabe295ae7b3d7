// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>
#include <Orvo/EventLoop.h>
#include <Orvo/EventLoopTesting.h>
#include <Orvo/Util.h>

#include <event2/event.h>
#include <event2/event_struct.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pthread.h>

namespace Orvo::Platform {
namespace {

class Event;
class Timer;

struct Loop {
  event_base* base = nullptr;
  bool ownsBase = false;
  /// Changes with the base, so that an event can tell whether it belongs to the current one.
  unsigned generation = 1;
  bool stopping = false;
  bool running = false;
  std::unordered_set<Event*> events;
  std::unordered_set<Timer*> timers;
  /// While a handler runs, what is kept until it returns.
  std::vector<std::shared_ptr<void const>>* kept = nullptr;
  /// In a forked child, the bases of its ancestors.
  std::vector<event_base*> setAside;
};

DebugHandler& debugHandler() { return defaultDebugHandler(); }

void leaveParentsLoop();

// Never destroyed, since static objects drop their controls at exit.
Loop& loop() {
  static auto* const instance = [] {
    pthread_atfork(nullptr, nullptr, leaveParentsLoop);
    return new Loop;
  }();
  return *instance;
}

// The child shares the base's kernel state with its parent, so freeing the base, or deleting one of
// its events, would make the parent deaf. It is set aside and never run again.
void leaveParentsLoop() {
  Loop& state = loop();
  if (state.running) // A handler has forked. The rest of the turn is the parent's.
    event_base_loopbreak(state.base);
  if (state.base)
    state.setAside.push_back(state.base);
  state.base = nullptr;
  state.ownsBase = state.running = false;
  ++state.generation;
}

event_base* base() {
  Loop& state = loop();
  if (!state.base) {
    state.base = event_base_new();
    if (!state.base)
      ORVO_THROW(InvalidInitializeException, "EventLoop: cannot create an event base");
    state.ownsBase = true;
  }
  return state.base;
}

timeval toTimeval(double seconds) {
  constexpr double century = 100 * 365 * 86400.0;
  auto const micros = seconds > 0 ? std::llround(std::ceil(std::min(seconds, century) * 1e6)) : 0;
  return {.tv_sec = micros / 1'000'000, .tv_usec = micros % 1'000'000};
}

/// A libevent event that calls a function, and that follows the loop to a new base.
class Event {
public:
  Event(int fd, short what, std::function<void()> action)
      : fd_(fd), what_(what), action_(std::move(action)) {
    loop().events.insert(this);
  }
  explicit Event(std::function<void()> action) : Event(-1, 0, std::move(action)) {}
  Event(Event const&) = delete;
  Event& operator=(Event const&) = delete;
  ~Event() {
    cancel();
    loop().events.erase(this);
  }

  bool pending() const { return pending_ && generation_ == loop().generation; }

  void add(timeval const* delay) {
    if (generation_ != loop().generation) {
      event_assign(&event_, base(), fd_, what_, &Event::fire, this);
      generation_ = loop().generation;
    }
    if (event_add(&event_, delay) != 0)
      ORVO_THROW(InvalidInitializeException, "EventLoop: cannot watch descriptor {}", fd_);
    pending_ = true;
  }

  void addAfter(double seconds) {
    timeval const delay = toTimeval(seconds);
    add(&delay);
  }

  void cancel() {
    if (pending())
      event_del(&event_);
    pending_ = false;
  }

private:
  static void fire(int /*fd*/, short /*what*/, void* argument) {
    auto& self = *static_cast<Event*>(argument);
    self.pending_ = (self.what_ & EV_PERSIST) != 0;
    // A copy, since the action may destroy the event.
    std::function<void()> const action = self.action_;
    std::vector<std::shared_ptr<void const>> kept;
    auto* const outer = std::exchange(loop().kept, &kept);
    action();
    loop().kept = outer;
  }

  event event_{};
  int fd_;
  short what_;
  unsigned generation_ = 0;
  bool pending_ = false;
  std::function<void()> action_;
};

/// A handler, for as long as it exists.
template <class H>
class Target {
public:
  explicit Target(H* handler) : handler_(handler), lifetime_(handler->lifetime()) {}

  bool gone() const { return lifetime_.expired(); }

  template <class... Args>
  void call(void (H::*routine)(Args...), bool (H::*hook)(Args...), Args... args) const {
    // A copy, since the routine may destroy the control that holds this.
    Target const target = *this;
    try {
      if (!target.gone())
        (target.handler_->*routine)(args...);
    } catch (...) {
      if (!target.handled(hook, args...))
        ORVO_TRACE(0, "EventLoop: a handler raised {}", currentExceptionText());
    }
  }

private:
  template <class... Args>
  bool handled(bool (H::*hook)(Args...), Args... args) const {
    try {
      return !gone() && (handler_->*hook)(args...);
    } catch (...) {
      ORVO_TRACE(0, "EventLoop: an exception hook raised {}", currentExceptionText());
      return false;
    }
  }

  H* handler_;
  std::weak_ptr<void const> lifetime_;
};

class Timer final : public TimerControl {
public:
  explicit Timer(TimeoutHandler* handler) : target_(handler) { loop().timers.insert(this); }
  ~Timer() override { loop().timers.erase(this); }

  void arm(double seconds) override {
    deadline_ = time() + seconds;
    event_.addAfter(seconds);
  }
  void cancel() override { event_.cancel(); }
  bool armed() const override { return event_.pending(); }

  double remaining() const { return deadline_ - time(); }

private:
  void expire() {
    // libevent goes by a coarse, cached clock and can be early.
    if (double const seconds = remaining(); seconds > 0)
      event_.addAfter(seconds);
    else
      target_.call(&TimeoutHandler::timeout, &TimeoutHandler::handleTimeoutException);
  }

  Target<TimeoutHandler> target_;
  double deadline_ = 0;
  Event event_{[this] { expire(); }};
};

class Callback final : public CallbackControl {
public:
  explicit Callback(CallbackHandler* handler) : target_(handler) {}

  // A timer of no length. An event made active would run within the current turn, and one that
  // kept scheduling itself would starve every descriptor.
  void schedule() override {
    if (!event_.pending())
      event_.addAfter(0);
  }
  void cancel() override { event_.cancel(); }
  bool scheduled() const override { return event_.pending(); }

private:
  Target<CallbackHandler> target_;
  Event event_{[this] {
    target_.call(&CallbackHandler::callback, &CallbackHandler::handleCallbackException);
  }};
};

class FdWatch final : public FdControl {
public:
  FdWatch(FdEventHandler* handler, int fd) : target_(handler), fd_(fd) {}

  void watchReadableIs(bool on) override { watchIs(readable_, on); }
  void watchWritableIs(bool on) override { watchIs(writable_, on); }

private:
  static void watchIs(Event& event, bool on) {
    if (!on)
      event.cancel();
    else if (!event.pending())
      event.add(nullptr);
  }

  void ready(Event& event, void (FdEventHandler::*routine)(int)) {
    // With nobody left to serve it, a ready descriptor would spin the loop.
    if (target_.gone())
      event.cancel();
    else
      target_.call(routine, &FdEventHandler::handleFdException, fd_);
  }

  Target<FdEventHandler> target_;
  int fd_;
  Event readable_{fd_, EV_READ | EV_PERSIST,
                  [this] { ready(readable_, &FdEventHandler::readFdEvent); }};
  Event writable_{fd_, EV_WRITE | EV_PERSIST,
                  [this] { ready(writable_, &FdEventHandler::writeFdEvent); }};
};

void turn() {
  Loop& state = loop();
  ORVO_ASSERT(!state.running, "EventLoop: run from inside a handler");
  event_base* const current = base();
  state.running = true;
  int const result = event_base_loop(current, EVLOOP_ONCE | EVLOOP_NO_EXIT_ON_EMPTY);
  state.running = false;
  ORVO_ASSERT(result >= 0, "EventLoop: waiting for events failed");
}

} // namespace

std::shared_ptr<TimerControl> getTimerControl(TimeoutHandler* handler) {
  return std::make_shared<Timer>(handler);
}

std::shared_ptr<CallbackControl> getCallbackControl(CallbackHandler* handler) {
  return std::make_shared<Callback>(handler);
}

std::shared_ptr<FdControl> getFdControl(FdEventHandler* handler, int fd) {
  return std::make_shared<FdWatch>(handler, fd);
}

void EventLoop::run() {
  loop().stopping = false;
  while (!loop().stopping)
    turn();
}

bool EventLoop::runUntil(std::function<bool()> const& done, double seconds) {
  double const deadline = time() + seconds;
  Event alarm([] {});
  loop().stopping = false;
  while (!done()) {
    double const remaining = deadline - time();
    if (loop().stopping || !(remaining > 0))
      return false;
    if (!alarm.pending())
      alarm.addAfter(remaining);
    turn();
  }
  return true;
}

void EventLoop::poll() {
  // An event that is due at once keeps the turn from waiting.
  Event now([] {});
  now.addAfter(0);
  turn();
}

void EventLoop::stop() { loop().stopping = true; }

void EventLoop::keepUntilHandlerReturns(std::shared_ptr<void const> object) {
  if (auto* const kept = loop().kept)
    kept->push_back(std::move(object));
}

void EventLoop::advanceTimers(double seconds) {
  for (Timer* timer : loop().timers)
    if (timer->armed())
      timer->arm(timer->remaining() - seconds);
}

void EventLoop::eventBaseIs(event_base* base) {
  Loop& state = loop();
  if (state.running || std::ranges::any_of(state.events, &Event::pending))
    ORVO_THROW(InvalidInitializeException, "EventLoop: cannot change a base that is in use");
  if (state.ownsBase)
    event_base_free(state.base);
  state.base = base;
  state.ownsBase = false;
  ++state.generation;
}

} // namespace Orvo::Platform
