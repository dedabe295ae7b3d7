// SPDX-License-Identifier: Apache-2.0
#include <Mem/Shared.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

namespace Mem {
namespace {

std::size_t lengthOf(Orvo::Fd const& file) {
  struct stat status{};
  return file && ::fstat(file.get(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

} // namespace

Shared::Shared(Orvo::Platform::DebugHandler& handler, RootPath const& root, std::string name)
    : Local(handler), root_(root), name_(std::move(name)), filename_(root.path() + "/" + name_) {}

void* Shared::attach(std::uint32_t size, Mode mode, bool create) {
  detach();
  clearLocalOptions();
  int const writerFlags = create ? O_RDWR | O_CREAT : O_RDWR;
  file_ = root_.openFile(name_, mode == Mode::readWrite ? writerFlags : O_RDONLY);
  if (!file_)
    return fail("open");
  mode_ = mode;
  if (!cover(size))
    file_.reset();
  return base();
}

void* Shared::resize(std::uint32_t size, Tail tail) {
  if (!file_) {
    errno = EBADF;
    return fail("resize");
  }
  if (!cover(size))
    return nullptr;
  if (tail == Tail::giveBack)
    giveBackBeyond(size);
  return base();
}

// A file system that cannot punch holes only keeps more memory than the table needs.
void Shared::giveBackBeyond(std::uint32_t size) const {
  if (mode_ != Mode::readWrite)
    return;
  if (std::size_t const length = lengthOf(file_); length > size)
    Pages::punch(file_.get(), size, Pages::roundUp(length));
}

/// Makes the first `size` bytes safe to touch: one beyond the file's last page, or one for which a
/// full file system has no room, would raise a signal.
void* Shared::cover(std::uint32_t size) {
  if (size > this->size()) {
    if (mode_ == Mode::readWrite) {
      if (!Pages::reserve(file_.get(), this->size(), size))
        return fail("fallocate");
    } else if (size > Pages::roundUp(lengthOf(file_))) {
      errno = ENODATA;
      return fail("mmap");
    }
  }
  if (size > mappedBytes() && !mappedBytesIs(size, file_.get(), mode_))
    return nullptr;
  sizeIs(size);
  return base();
}

int Shared::detach() {
  file_.reset();
  return Local::detach();
}

std::uint64_t Shared::backedBytes() const {
  struct stat status{};
  return file_ && ::fstat(file_.get(), &status) == 0 ? std::uint64_t(status.st_blocks) * 512 : 0;
}

std::uint32_t Shared::fileSize() const {
  std::size_t const length = file_ ? lengthOf(file_) : lengthOf(root_.openFile(name_, O_RDONLY));
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(length, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace Mem
