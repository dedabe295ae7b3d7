// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/System.h>

#include <memory>

namespace Orvo {

/// Owns a descriptor that stays with this process: in a forked child it is closed from the start.
///
/// A lock or a socket that stands for the life of a process is kept in one. A child can then
/// neither end it by destroying its copy of the owner, nor keep it going after its parent's death.
class PrivateFd {
public:
  PrivateFd() = default;
  explicit PrivateFd(Fd fd);

  int get() const { return fd_ ? fd_->get() : -1; }
  explicit operator bool() const { return get() >= 0; }

private:
  struct Close {
    void operator()(Fd* fd) const noexcept;
  };

  /// On the heap, so that it keeps the address by which a child finds it.
  std::unique_ptr<Fd, Close> fd_;
};

} // namespace Orvo
