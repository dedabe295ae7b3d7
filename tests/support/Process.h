// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/System.h>

#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace Testing {

/// One end of a message channel between a test and its child process.
class Channel {
public:
  explicit Channel(Orvo::Fd fd = {}) : fd_(std::move(fd)) {}

  void send(std::string_view message) const;

  /// Whether a message, or the end of the other process, is waiting.
  bool ready() const;

  /// The next message. Runs the event loop while it waits, and throws if none comes.
  std::string receive() const;

private:
  Orvo::Fd fd_;
};

/// A forked child that runs a function. It inherits no descriptor but the standard ones and those
/// in `keep`, and is killed when this object, or the parent, goes.
class Process : public Channel {
public:
  /// The child exits with 0 if `body` returns and none of its test expectations failed.
  explicit Process(std::function<void(Channel const& parent)> const& body,
                   std::initializer_list<int> keep = {});
  Process(Process const&) = delete;
  Process& operator=(Process const&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();

  /// Runs the event loop until the child ends. Returns its exit code, or 128 plus its signal.
  int wait();

  /// SIGKILL and SIGSTOP. Both return once the signal has taken effect.
  void kill();
  void stop();
  void resume();
  /// Waits until the child has stopped itself; false if it ends or does not stop in time.
  bool stoppedItself();

private:
  /// Whether the child was found stopped; its end, if it has ended, sets `status_`.
  bool reap(int options);

  pid_t pid_;
  std::optional<int> status_;
};

} // namespace Testing
