// SPDX-License-Identifier: Apache-2.0
#include <Orvo/ForkedChild.h>
#include <Orvo/PrivateFd.h>

namespace Orvo {
namespace {

void closeInChild(Fd& fd) noexcept { fd.reset(); }

using Registry = ForkedChild<Fd, closeInChild>;

} // namespace

PrivateFd::PrivateFd(Fd fd) {
  if (!fd)
    return;
  fd_.reset(new Fd(std::move(fd)));
  Registry::add(*fd_);
}

void PrivateFd::Close::operator()(Fd* fd) const noexcept {
  Registry::remove(*fd);
  delete fd;
}

} // namespace Orvo
