// SPDX-License-Identifier: Apache-2.0
#include <Orvo/System.h>
#include <cliprint/Output.h>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cliprint {
namespace {

constexpr std::size_t flushThreshold = std::size_t{32} * 1024;

/// How long an abort can go unnoticed when no signal interrupts the wait for it.
constexpr int abortCheckMilliseconds = 100;

constinit std::atomic<unsigned> aborts = 0;
static_assert(decltype(aborts)::is_always_lock_free);

/// Swallows the SIGPIPE of a write made while it lives, without touching the host's disposition.
class SigpipeGuard {
public:
  SigpipeGuard() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &hostMask_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeGuard(SigpipeGuard const&) = delete;
  SigpipeGuard& operator=(SigpipeGuard const&) = delete;

  ~SigpipeGuard() {
    timespec const noWait{};
    if (!wasPending_)
      Orvo::uninterrupted([&] { return sigtimedwait(&sigpipe_, nullptr, &noWait); });
    pthread_sigmask(SIG_SETMASK, &hostMask_, nullptr);
  }

private:
  sigset_t sigpipe_;
  sigset_t hostMask_;
  bool wasPending_;
};

[[noreturn]] void fail(char const* call, int fd, int error) {
  throw Orvo::SystemException(call, fmt::format("descriptor {}", fd), error);
}

} // namespace

void requestAbort() noexcept { aborts.fetch_add(1, std::memory_order_relaxed); }

Output::Output(int fd) : fd_(fd), abortsBefore_(aborts.load(std::memory_order_relaxed)) {
  // Such a descriptor would never have room, and the first flush would wait for ever.
  int const flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
    fail("write", fd, EBADF);
}

void Output::checkpoint() {
  throwIfAborted();
  if (buffer_.size() >= flushThreshold)
    flush();
}

void Output::flush() {
  SigpipeGuard const guard;
  std::string_view rest(buffer_.data(), buffer_.size());
  while (!rest.empty()) {
    awaitRoom();
    ssize_t const written = ::write(fd_, rest.data(), rest.size());
    if (written >= 0)
      rest.remove_prefix(written);
    else if (errno == EPIPE)
      throw sigintException();
    else if (errno != EINTR && errno != EAGAIN)
      fail("write", fd_, errno);
  }
  buffer_.clear();
}

void Output::throwIfAborted() const {
  if (aborts.load(std::memory_order_relaxed) != abortsBefore_)
    throw sigintException();
}

// Waiting here and not in write() lets a signal end the wait even if its handler has SA_RESTART:
// poll() is never restarted, and neither is a write that has made progress.
void Output::awaitRoom() const {
  for (;;) {
    throwIfAborted();
    pollfd wanted{.fd = fd_, .events = POLLOUT, .revents = 0};
    int const ready = ::poll(&wanted, 1, abortCheckMilliseconds);
    if (ready > 0)
      return;
    if (ready == -1 && errno != EINTR)
      fail("poll", fd_, errno);
  }
}

} // namespace cliprint
