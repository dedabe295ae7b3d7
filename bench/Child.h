// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/EventLoop.h>
#include <Orvo/System.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace Bench {

/// The two ends of a Unix stream socket.
std::pair<Orvo::Fd, Orvo::Fd> socketPair();

/// Runs this program again, in a process that starts cold, and returns the number that it prints.
double runAnew(std::vector<std::string> const& arguments);

/// Carries numbers between a process and its child.
class Channel final : Orvo::Platform::FdEventHandler {
public:
  explicit Channel(Orvo::Fd socket);

  void send(double number = 0) const;
  /// Runs the event loop while it waits. Raises if the other process has ended or hangs.
  double receive();
  /// Whether `receive` would not wait.
  bool ready();

private:
  void readFdEvent(int) override { readable_ = true; }

  Orvo::Fd socket_;
  std::shared_ptr<Orvo::Platform::FdControl> watch_;
  bool readable_ = false;
};

/// A forked process that runs a function, and is killed when this object or the parent goes.
///
/// Start it before mounting anything, and let it wait for a word: after a fork the parent's first
/// store to each page of its memory is a fault, which would be timed.
class Child {
public:
  explicit Child(std::function<void(Channel& parent)> const& body);
  Child(Child const&) = delete;
  Child& operator=(Child const&) = delete;
  ~Child();

  void send(double number = 0) const { channel_->send(number); }
  double receive() { return channel_->receive(); }

  /// Returns once the process stands still.
  void stop() const;
  /// Waits for its end, and tells whether the function returned.
  bool succeeded();

private:
  int wait(int options = 0) const;

  pid_t pid_;
  std::unique_ptr<Channel> channel_;
};

} // namespace Bench
