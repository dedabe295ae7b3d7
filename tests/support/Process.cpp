// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <support/Process.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing {
namespace {

// An unrelated process would hold none of the parent's locks and sockets. The numbers stay taken,
// by /dev/null, so that an inherited object cannot close something that the child opens later.
void dropDescriptors(std::vector<int> const& keep) {
  std::vector<int> open;
  // The numbers are collected first, because the listing holds a descriptor of its own and is in
  // its own list. Once it is closed, open() may be given that very number, and dup2 of a
  // descriptor onto itself does nothing.
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    open.push_back(std::stoi(entry.path().filename()));
  int const null = ::open("/dev/null", O_RDWR);
  for (int const fd : open)
    if (fd > STDERR_FILENO && std::ranges::find(keep, fd) == keep.end())
      ::dup2(null, fd);
}

[[noreturn]] void runChild(std::function<void(Channel const&)> const& body, Orvo::Fd end) {
  // The fork copies the test's result too, so a failure from before it must not count as the
  // child's. In that case only an exception makes the child exit with 1.
  bool const failedBefore = testing::Test::HasFailure();
  bool failed = false;
  Channel const parent(std::move(end));
  try {
    body(parent);
    failed = !failedBefore && testing::Test::HasFailure();
  } catch (...) {
    fmt::print(stderr, "child {}: {}\n", ::getpid(), Orvo::currentExceptionText());
    failed = true;
  }
  // _exit runs no exit handlers or static destructors, which belong to the parent, but it flushes
  // no streams either.
  std::fflush(nullptr);
  ::_exit(failed ? 1 : 0);
}

} // namespace

void Channel::send(std::string_view message) const {
  // The terminator tells an empty message from the end of the stream.
  std::string const packet = std::string(message) + '\n';
  Orvo::checked("send", message,
                [&] { return ::send(fd_.get(), packet.data(), packet.size(), MSG_NOSIGNAL); });
}

bool Channel::ready() const {
  pollfd request{.fd = fd_.get(), .events = POLLIN, .revents = 0};
  return ::poll(&request, 1, 0) == 1;
}

std::string Channel::receive() const {
  if (!eventually([&] { return ready(); }))
    throw Orvo::Exception("no message from the other process");
  // Peeking with MSG_TRUNC gives the full length of the next packet and leaves it queued. A buffer
  // that was too short would lose the rest of the packet.
  auto const size = Orvo::checked(
      "recv", "", [&] { return ::recv(fd_.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC); });
  if (size == 0)
    throw Orvo::Exception("the other process has ended");
  std::string packet(size, '\0');
  Orvo::checked("recv", "", [&] { return ::recv(fd_.get(), packet.data(), packet.size(), 0); });
  packet.pop_back();
  return packet;
}

Process::Process(std::function<void(Channel const&)> const& body, std::initializer_list<int> keep) {
  int ends[2];
  // Sequenced packets keep message boundaries, so one send is one receive, and the closing of the
  // other end shows as length 0.
  Orvo::checked("socketpair", "", [&] { return ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends); });
  Orvo::Fd parentEnd(ends[0]);
  Orvo::Fd childEnd(ends[1]);
  // Output still buffered here would be copied by the fork and printed by both processes.
  std::fflush(nullptr);
  pid_ = Orvo::checked("fork", "", ::fork);
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<int> kept(keep);
    // The parent's end is not kept: while the child held a copy of it, the child could not see the
    // channel close.
    kept.push_back(childEnd.get());
    dropDescriptors(kept);
    runChild(body, std::move(childEnd));
  }
  Channel::operator=(Channel(std::move(parentEnd)));
}

Process::~Process() { kill(); }

bool Process::running() {
  reap(WNOHANG);
  return !status_;
}

int Process::wait() {
  if (!eventually([&] { return !running(); }))
    throw Orvo::Exception("the child process did not end");
  return *status_;
}

void Process::kill() {
  // Once the child has been reaped, its number may belong to another process, so no signal is
  // sent.
  if (!status_)
    ::kill(pid_, SIGKILL);
  reap(0);
}

void Process::stop() {
  if (!status_)
    ::kill(pid_, SIGSTOP);
  // With WUNTRACED this returns on a stop or on the end, so a child that dies first does not block
  // it.
  reap(WUNTRACED);
}

void Process::resume() {
  if (!status_)
    ::kill(pid_, SIGCONT);
}

bool Process::stoppedItself() {
  bool stopped = false;
  bool const settled = eventually([&] {
    stopped = reap(WNOHANG | WUNTRACED);
    return stopped || status_.has_value();
  });
  return settled && stopped;
}

// All waiting goes through here, and after the end is recorded waitpid is not called again. With
// WNOHANG and no news waitpid returns 0, which is not the pid, so the answer is false. A child
// killed by SIGKILL gets 128 + 9 = 137.
bool Process::reap(int options) {
  int status = 0;
  if (status_ || Orvo::uninterrupted([&] { return ::waitpid(pid_, &status, options); }) != pid_)
    return false;
  if (WIFEXITED(status))
    status_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    status_ = 128 + WTERMSIG(status);
  return WIFSTOPPED(status);
}

} // namespace Testing
