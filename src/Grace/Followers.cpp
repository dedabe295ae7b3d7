// SPDX-License-Identifier: Apache-2.0
#include <Grace/Followers.h>
#include <Mem/Pages.h>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Grace::Followers {
namespace {

// Maps, checks and stamps the followers file, and handles the one-byte locks by which followers
// own its lines. The locks belong to the open file description, not to the process, so a forked
// child's copy of the descriptor keeps its parent's lock alive.
struct flock lineLock(std::uint32_t line, short type) {
  // The empty braces also zero l_pid, which the F_OFD commands require.
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = lineOffset(line);
  lock.l_len = 1;
  return lock;
}

bool setLock(int fd, std::uint32_t line, short type) {
  struct flock lock = lineLock(line, type);
  return Orvo::uninterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0;
}

} // namespace

std::byte* map(Orvo::Fd const& file) {
  return static_cast<std::byte*>(Mem::Pages::map(file.get(), fileBytes, Mem::Mode::readWrite));
}

void unmap(std::byte* mapping) {
  if (mapping != nullptr)
    Mem::Pages::unmap(mapping, fileBytes);
}

bool stamped(Orvo::Fd const& file, std::uint32_t ulmo) {
  struct stat status{};
  Header header{};
  // A sparse file can have the full length without the memory. st_blocks counts units of 512
  // bytes, so the 16448 bytes need at least 33.
  return file && ::fstat(file.get(), &status) == 0 && status.st_size >= off_t{fileBytes} &&
         std::uint64_t(status.st_blocks) * 512 >= fileBytes &&
         Orvo::uninterrupted([&] { return ::pread(file.get(), &header, sizeof header, 0); }) ==
             ssize_t{sizeof header} &&
         header.magic == Header::expectedMagic && header.version == Header::expectedVersion &&
         header.ulmo == ulmo && header.lines == lines;
}

void stamp(std::byte* mapping, std::uint32_t ulmo) {
  Header const header{Header::expectedMagic, Header::expectedVersion, ulmo, lines, {}};
  std::memcpy(mapping, &header, sizeof header);
}

bool lockedByOther(int fd, std::uint32_t line) {
  // Asks about a write lock because a read lock would not conflict with the shared ones that
  // owners hold. A query that fails counts as not locked.
  struct flock lock = lineLock(line, F_WRLCK);
  return Orvo::uninterrupted([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) == 0 &&
         lock.l_type != F_UNLCK;
}

bool lock(int fd, std::uint32_t line) { return setLock(fd, line, F_RDLCK); }

void unlock(int fd, std::uint32_t line) { setLock(fd, line, F_UNLCK); }

} // namespace Grace::Followers
