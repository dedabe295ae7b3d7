// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fmt/format.h>

#include <exception>

namespace cliprint {

/// Nobody wants the rest of the output: the user interrupted it, or its reader has gone.
class sigintException : public std::exception {
public:
  char const* what() const noexcept override { return "output interrupted"; }
};

/// Makes every printer that exists now raise `sigintException` from its next call, or from the
/// write that it is blocked in. Later printers are not affected. Safe in a signal handler: the
/// library installs none, so a host calls this from its own for SIGINT.
void requestAbort() noexcept;

/// Buffered output to a descriptor, blocking or not, that stays the caller's. What has not been
/// flushed when the object goes is dropped.
class Output {
public:
  /// Raises `Orvo::SystemException` unless the descriptor is open for writing.
  explicit Output(int fd);

  fmt::memory_buffer& buffer() { return buffer_; }

  /// Call between pieces of output: notices an abort, and writes the buffer once it is full.
  void checkpoint();

  /// A reader that has gone raises `sigintException`, and no SIGPIPE. Any other failure raises
  /// `Orvo::SystemException`.
  void flush();

private:
  void throwIfAborted() const;
  void awaitRoom() const;

  int fd_;
  unsigned abortsBefore_;
  fmt::memory_buffer buffer_;
};

} // namespace cliprint
