// SPDX-License-Identifier: Apache-2.0
#include <Orvo/System.h>

#include <system_error>

#include <unistd.h>

namespace Orvo {

SystemException::SystemException(std::string_view call, std::string_view subject, int error)
    : Exception(fmt::format("{}{}{}: {}", call, subject.empty() ? "" : " ", subject,
                            std::generic_category().message(error))),
      error_(error) {}

void Fd::reset(int fd) noexcept {
  if (fd_ >= 0) {
    int const error = errno;
    ::close(fd_);
    errno = error;
  }
  fd_ = fd;
}

} // namespace Orvo
