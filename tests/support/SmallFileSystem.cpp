#include <support/SmallFileSystem.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Testing {

SmallFileSystem::SmallFileSystem(std::filesystem::path const& directory, std::size_t bytes)
    : filler_(directory / ".filler") {
  Orvo::checked("unshare", "mount namespace", [] { return ::unshare(CLONE_NEWNS); });
  // Or the mount would show in the namespace that the process came from.
  Orvo::checked("mount", "/",
                [] { return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr); });
  std::string const options = fmt::format("size={},mode=0700", bytes);
  Orvo::checked("mount", directory.native(),
                [&] { return ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()); });
}

bool SmallFileSystem::mountable() { return ::geteuid() == 0; }

void SmallFileSystem::fill() {
  fill_ = Orvo::Fd(Orvo::checked("open", filler_.native(), [&] {
    return ::open(filler_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }));
  off_t length = 0;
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
