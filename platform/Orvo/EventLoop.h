// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// The process's one event loop, on the thread that runs it.
//
// A component derives from a handler class and gets a control for itself, through which it asks to
// be called. Dropping the last handle of a control cancels what it has pending. A handler may
// destroy its control, or itself, while it runs. When it throws, its exception hook is called from
// inside the catch block, the exception is logged unless the hook returns true, and the loop goes
// on.
//
// A forked child starts with an empty loop of its own: whatever the parent had pending stays with
// the parent.

#include <functional>
#include <memory>

struct event_base;

namespace Orvo::Platform {

/// Lets the loop tell whether a handler still exists.
class Handler {
public:
  Handler() = default;
  Handler(Handler const&) = delete;
  Handler& operator=(Handler const&) = delete;

  std::weak_ptr<void const> lifetime() const { return lifetime_; }

protected:
  ~Handler() = default;

private:
  std::shared_ptr<void const> lifetime_ = std::make_shared<char>();
};

class TimeoutHandler : public Handler {
public:
  virtual ~TimeoutHandler() = default;
  virtual void timeout() = 0;
  virtual bool handleTimeoutException() { return false; }
};

class CallbackHandler : public Handler {
public:
  virtual ~CallbackHandler() = default;
  virtual void callback() = 0;
  virtual bool handleCallbackException() { return false; }
};

class FdEventHandler : public Handler {
public:
  virtual ~FdEventHandler() = default;
  virtual void readFdEvent(int /*fd*/) {}
  virtual void writeFdEvent(int /*fd*/) {}
  virtual bool handleFdException(int /*fd*/) { return false; }
};

class TimerControl {
public:
  virtual ~TimerControl() = default;

  /// Asks for one `timeout` after so many seconds, in place of any pending one.
  virtual void arm(double seconds) = 0;
  virtual void cancel() = 0;
  virtual bool armed() const = 0;
};

class CallbackControl {
public:
  virtual ~CallbackControl() = default;

  /// Asks for one `callback` on the loop's next turn; asking twice is asking once. Descriptors and
  /// timers are served between turns, so a long job can yield by scheduling itself.
  virtual void schedule() = 0;
  virtual void cancel() = 0;
  virtual bool scheduled() const = 0;
};

/// Watches a descriptor, level-triggered. Drop the control before closing the descriptor.
class FdControl {
public:
  virtual ~FdControl() = default;

  /// Both start off. Setting the value that is already set makes no system call.
  virtual void watchReadableIs(bool on) = 0;
  virtual void watchWritableIs(bool on) = 0;
};

std::shared_ptr<TimerControl> getTimerControl(TimeoutHandler* handler);
std::shared_ptr<CallbackControl> getCallbackControl(CallbackHandler* handler);
std::shared_ptr<FdControl> getFdControl(FdEventHandler* handler, int fd);

namespace EventLoop {

/// Runs until `stop`.
void run();

/// Runs until `done`, which is asked before every turn, or for so many seconds at most, or until
/// `stop`. Returns the last answer of `done`.
bool runUntil(std::function<bool()> const& done, double seconds);

/// Runs one turn without waiting: whatever is ready now.
void poll();

/// Makes `run` or `runUntil` return after the current turn.
void stop();

/// Holds an object until the handler that is running has returned, for an owner that is done with
/// something that may have called it. Outside a handler the object is let go at once.
void keepUntilHandlerReturns(std::shared_ptr<void const> object);

/// Uses the host's libevent loop from now on, or with null the library's own again. The host keeps
/// the base alive meanwhile, and runs it in no forked child. Raises `InvalidInitializeException`
/// while anything is pending.
void eventBaseIs(event_base* base);

} // namespace EventLoop
} // namespace Orvo::Platform
