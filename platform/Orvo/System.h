// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// System calls: descriptors that close themselves, and one way to make a call and report its
// failure.

#include <Orvo/Exception.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace Orvo {

/// A system call failed. The text reads "open /some/path: No such file or directory".
class SystemException : public Exception {
public:
  SystemException(std::string_view call, std::string_view subject, int error);
  char const* name() const noexcept override { return "Orvo::SystemException"; }

  /// The call's `errno`.
  int error() const { return error_; }

private:
  int error_;
};

/// Makes a call that reports failure as -1, again for as long as a signal interrupts it.
template <class Call>
auto uninterrupted(Call call) {
  for (;;) {
    auto const result = call();
    if (result != -1 || errno != EINTR)
      return result;
  }
}

/// The same, but a failure raises `SystemException` with the call's name and what it worked on.
template <class Call>
auto checked(std::string_view name, std::string_view subject, Call call) {
  auto const result = uninterrupted(call);
  if (result == -1) {
    int const error = errno;
    throw SystemException(name, subject, error);
  }
  return result;
}

/// Owns a file descriptor, or none.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  /// Leaves `errno` alone, so that unwinding does not hide why a call failed.
  void reset(int fd = -1) noexcept;

private:
  int fd_ = -1;
};

} // namespace Orvo
