// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <fmt/core.h>

#include <cerrno>
#include <exception>
#include <string>

namespace Orvo {

/// Base of the errors that the tables and the platform raise. A subclass adds only its name.
class Exception : public std::exception {
public:
  explicit Exception(std::string text) : text_(std::move(text)) {}

  /// The full name of the most derived class.
  virtual char const* name() const noexcept { return "Orvo::Exception"; }

  /// The text as it was given.
  char const* what() const noexcept override { return text_.c_str(); }

  /// Name and text in one line, as in `Orvo::Exception("text")`. The text is not escaped.
  std::string msg() const;

private:
  std::string text_;
};

/// An initialisation is not allowed, or conflicts with an earlier one.
class InvalidInitializeException : public Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Orvo::InvalidInitializeException"; }
};

/// A table file, or a table in memory, failed a consistency check.
class CorruptionDetectedException : public Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Orvo::CorruptionDetectedException"; }
};

/// A memory region cannot be obtained or resized.
class MemoryResourceException : public Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Orvo::MemoryResourceException"; }
};

/// A change was asked of something read-only.
class NoPermissionException : public Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Orvo::NoPermissionException"; }
};

/// An operation was asked of an object that does not provide it.
class UnimplementedException : public Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Orvo::UnimplementedException"; }
};

/// An invariant is broken: a fault of the program, not of its input.
class AssertException : public Exception {
public:
  using Exception::Exception;
  char const* name() const noexcept override { return "Orvo::AssertException"; }
};

/// Throws an `Error` with the formatted text, from outside the caller's hot path.
template <class Error, class... Args>
[[noreturn, gnu::cold, gnu::noinline]] void raise(fmt::format_string<Args const&...> format,
                                                  Args const&... args) {
  throw Error(fmt::vformat(format, fmt::make_format_args(args...)));
}

/// For a resource that could not be made because of `error`, an errno value. A want of memory or of
/// room is worth another try and raises `MemoryResourceException`; any other error raises
/// `InvalidInitializeException`.
template <class... Args>
[[noreturn, gnu::cold, gnu::noinline]] void
raiseCannotMake(int error, fmt::format_string<Args const&...> format, Args const&... args) {
  if (error == ENOMEM || error == ENOSPC)
    raise<MemoryResourceException>(format, args...);
  raise<InvalidInitializeException>(format, args...);
}

/// One line about the exception being handled, whatever its type. Call it inside a catch block.
std::string currentExceptionText();

} // namespace Orvo
