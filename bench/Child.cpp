// SPDX-License-Identifier: Apache-2.0
#include "Child.h"

#include "Measure.h"

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {
namespace {

namespace EventLoop = Orvo::Platform::EventLoop;

/// Leaves by `_exit`, because the objects on the stack are the parent's to destroy.
[[noreturn]] void runChild(std::function<void(Channel&)> const& body, Orvo::Fd socket) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // An exception must not leave the child's branch: the frames above are a copy of the parent's,
  // and unwinding into them would run its code a second time.
  try {
    Channel parent(std::move(socket));
    body(parent);
    ::_exit(0);
  } catch (std::exception const& error) {
    fmt::print(stderr, "mld-bench: {}\n", error.what());
    ::_exit(1);
  }
}

} // namespace

std::pair<Orvo::Fd, Orvo::Fd> socketPair() {
  int ends[2];
  Orvo::checked("socketpair", "", [&] { return ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends); });
  return {Orvo::Fd(ends[0]), Orvo::Fd(ends[1])};
}

double runAnew(std::vector<std::string> const& arguments) {
  auto [ours, theirs] = socketPair();
  std::vector<char*> argv{const_cast<char*>("mld-bench")};
  for (std::string const& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t const pid = Orvo::checked("fork", "", ::fork);
  if (pid == 0) {
    ::dup2(theirs.get(), STDOUT_FILENO);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  // The child holds its own copy of this end. If the parent kept one too, the loop below would
  // never see the end of the output.
  theirs.reset();
  std::string printed;
  char buffer[64];
  auto const readSome = [&] { return ::read(ours.get(), buffer, sizeof buffer); };
  for (ssize_t bytes = 0; (bytes = Orvo::uninterrupted(readSome)) > 0;)
    printed.append(buffer, bytes);
  int status = -1;
  Orvo::uninterrupted([&] { return ::waitpid(pid, &status, 0); });
  // An exit code sits in the status's second byte, so a failed `execv` gives 127 * 256 = 32512
  // here, not 0.
  check(status == 0 && !printed.empty(), "a fresh process failed");
  return std::stod(printed);
}

Channel::Channel(Orvo::Fd socket)
    : socket_(std::move(socket)), watch_(Orvo::Platform::getFdControl(this, socket_.get())) {
  watch_->watchReadableIs(true);
}

void Channel::send(double number) const {
  Orvo::checked("send", "the other process",
                [&] { return ::send(socket_.get(), &number, sizeof number, MSG_NOSIGNAL); });
}

double Channel::receive() {
  if (!EventLoop::runUntil([&] { return readable_; }, patience))
    Orvo::raise<Orvo::Exception>("the other process does not answer");
  readable_ = false;
  double number = 0;
  // A stream may deliver the eight bytes in pieces, so the call waits for all of them; an end of
  // file or an error gives another count and raises.
  if (::recv(socket_.get(), &number, sizeof number, MSG_WAITALL) != sizeof number)
    Orvo::raise<Orvo::Exception>("the other process has ended");
  return number;
}

bool Channel::ready() {
  EventLoop::poll();
  return readable_;
}

Child::Child(std::function<void(Channel&)> const& body) {
  auto [parentEnd, childEnd] = socketPair();
  pid_ = Orvo::checked("fork", "", ::fork);
  // `runChild` never returns, so only the parent goes on to make the channel.
  if (pid_ == 0)
    runChild(body, std::move(childEnd));
  channel_ = std::make_unique<Channel>(std::move(parentEnd));
}

Child::~Child() {
  // 0 means that `succeeded` has already reaped the process. `kill` with 0 would hit the caller's
  // whole process group.
  if (pid_ != 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void Child::stop() const {
  ::kill(pid_, SIGSTOP);
  // Without `WUNTRACED` this would wait for an exit that a stopped process does not make. A stop
  // does not reap it, so `pid_` stays good for the destructor.
  wait(WUNTRACED);
}

bool Child::succeeded() {
  int const status = wait();
  pid_ = 0;
  return status == 0;
}

int Child::wait(int options) const {
  int status = -1;
  Orvo::uninterrupted([&] { return ::waitpid(pid_, &status, options); });
  return status;
}

} // namespace Bench
