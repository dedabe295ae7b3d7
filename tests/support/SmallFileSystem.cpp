// SPDX-License-Identifier: Apache-2.0
#include <support/SmallFileSystem.h>

#include <fmt/format.h>

#include <fstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Testing {

// Mounts a small tmpfs over a directory inside namespaces of the process's own, and fills or
// empties it through one filler file. If unshare or mount fails, mounted_ stays false and the
// destructor unmounts nothing.
SmallFileSystem::SmallFileSystem(std::filesystem::path const& directory, std::size_t bytes)
    : directory_(directory), filler_(directory / ".filler") {
  // Read before unshare, because the new user namespace has no mapping yet and would report the
  // overflow id.
  std::string const user = fmt::format("0 {} 1", ::getuid());
  std::string const group = fmt::format("0 {} 1", ::getgid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return;
  // An unprivileged process may write gid_map only after setgroups is denied.
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << user;
  std::ofstream("/proc/self/gid_map") << group;
  std::string const options = fmt::format("size={},mode=0700", bytes);
  mounted_ = ::mount("small", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  fill_.reset();
  if (mounted_)
    ::umount2(directory_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() {
  fill_ = Orvo::Fd(Orvo::checked("open", filler_.native(), [&] {
    return ::open(filler_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }));
  off_t length = 0;
  // Halving the step after each refusal ends with single 4096-byte pages, so no gap of a page
  // remains.
  for (off_t step = 1 << 20; step >= 4096;)
    if (::fallocate(fill_.get(), 0, length, step) == 0)
      length += step;
    else
      step /= 2;
}

void SmallFileSystem::drain() {
  fill_.reset();
  ::unlink(filler_.c_str());
}

} // namespace Testing
