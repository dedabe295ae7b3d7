// SPDX-License-Identifier: Apache-2.0
#pragma once

// What any small program needs, kept out of the examples' way: arguments, errors and signals.

#include <Orvo/EventLoop.h>
#include <Orvo/Format.h>
#include <Orvo/System.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/signalfd.h>

/// The command line. Each call takes from it what it returns.
class Arguments {
public:
  struct Error : std::runtime_error {
    using runtime_error::runtime_error;
  };

  Arguments(int argc, char** argv) : rest_(argv + 1, argv + argc) {}

  bool flag(std::string_view name) { return std::erase(rest_, name) != 0; }

  std::string word(std::string const& what) {
    if (rest_.empty())
      throw Error("missing " + what);
    if (rest_.front().starts_with('-'))
      throw Error("unknown option " + rest_.front());
    std::string word = rest_.front();
    rest_.erase(rest_.begin());
    return word;
  }

  std::string directory() {
    std::string path = word("DIR");
    if (!std::filesystem::is_directory(path))
      throw Error(path + " is not a directory");
    return path;
  }

  void end() const {
    if (!rest_.empty())
      throw Error("unexpected argument " + rest_.front());
  }

private:
  std::vector<std::string> rest_;
};

/// An error's text may hold a name from the command line or from a table, so it is escaped, and so
/// is the program's name: each error is one line.
inline void complain(std::exception const& error, char const* advice) {
  fmt::print(stderr, "{}: {}{}\n", Orvo::escaped(program_invocation_short_name),
             Orvo::escaped(error.what()), advice);
}

/// Answers --help, or runs the program and turns an exception into one line and an exit status.
inline int runProgram(int argc, char** argv, char const* help, void (*program)(Arguments&)) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Arguments arguments(argc, argv);
  try {
    arguments.flag("--help") ? fmt::print("{}", help) : program(arguments);
    return 0;
  } catch (Arguments::Error const& error) {
    complain(error, " (try --help)");
    return 2;
  } catch (std::exception const& error) {
    complain(error, "");
    return 1;
  }
}

/// From its construction on, SIGINT and SIGTERM make the event loop return.
class StopOnSignal final : Orvo::Platform::FdEventHandler {
public:
  StopOnSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    fd_.reset(Orvo::checked("signalfd", "", [&] { return signalfd(-1, &signals, SFD_CLOEXEC); }));
    control_ = Orvo::Platform::getFdControl(this, fd_.get());
    control_->watchReadableIs(true);
  }

private:
  void readFdEvent(int) override { Orvo::Platform::EventLoop::stop(); }

  Orvo::Fd fd_;
  std::shared_ptr<Orvo::Platform::FdControl> control_;
};
