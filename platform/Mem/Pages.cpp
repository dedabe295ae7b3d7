// SPDX-License-Identifier: Apache-2.0
#include <Mem/Pages.h>
#include <Orvo/Exception.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Mem {
namespace {

// Wraps the system's memory calls so that failure shows as null or false, and does size arithmetic
// in 64 bits before narrowing it. Requests for memory pass admitted(), which asks the gate first;
// unmap and punch do not, so memory can be given back while the gate refuses. A size over 32 bits
// raises an exception instead of wrapping: 70000 times 70000 is 4900000000, above the limit of
// 4294967295.
std::uint32_t narrow(std::uint64_t bytes) {
  if (bytes > std::numeric_limits<std::uint32_t>::max())
    Orvo::raise<Orvo::MemoryResourceException>("Mem: a size of {} bytes exceeds 32 bits", bytes);
  return static_cast<std::uint32_t>(bytes);
}

std::function<bool()>& gate() {
  static std::function<bool()> instance;
  return instance;
}

// Asked for a remap or reallocation that shrinks, too. ENOMEM makes a refusal look like the
// system's own.
bool admitted() {
  if (!gate() || gate()())
    return true;
  errno = ENOMEM;
  return false;
}

void* orNull(void* mapping) { return mapping == MAP_FAILED ? nullptr : mapping; }

/// Older kernels undo a whole reservation when any signal comes. Asking for the same again would
/// never end in a process with a fast timer, so each interruption halves what is asked at once.
bool allocate(int fd, int mode, std::size_t begin, std::size_t end) {
  // After two interruptions a range of 1 MiB goes on in steps of 256 KiB. The floor of one page
  // keeps the step from reaching zero. An empty range succeeds without a call; after a failure,
  // the pieces already done stay done.
  for (std::size_t step = end - begin; begin < end;) {
    step = std::min(step, end - begin);
    if (::fallocate(fd, mode, static_cast<off_t>(begin), static_cast<off_t>(step)) == 0)
      begin += step;
    else if (errno == EINTR)
      step = std::max<std::size_t>(step / 2, pageSize_);
    else
      return false;
  }
  return true;
}

} // namespace

// Set during static initialisation, so no static initialiser in another file may rely on it.
std::uint32_t const pageSize_ = static_cast<std::uint32_t>(::getpagesize());

std::uint32_t roundUpToWholePage(std::uint32_t bytes) { return narrow(Pages::roundUp(bytes)); }

std::uint32_t multiplyOverflowCheck(std::uint32_t count, std::uint32_t size) {
  return narrow(std::uint64_t{count} * size);
}

namespace Pages {

void gateIs(std::function<bool()> newGate) { gate() = std::move(newGate); }

// With pages of 4096 bytes, 1 gives 4096, 4096 stays and 4097 gives 8192; 0 stays 0.
std::size_t roundUp(std::size_t bytes) { return (bytes + pageSize_ - 1) / pageSize_ * pageSize_; }

void* map(int fd, std::size_t bytes, Mode mode) {
  int const protection = mode == Mode::readWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  int const flags = fd == noFile ? MAP_PRIVATE | MAP_ANONYMOUS : MAP_SHARED;
  return admitted() ? orNull(::mmap(nullptr, bytes, protection, flags, fd, 0)) : nullptr;
}

void* remap(void* base, std::size_t oldBytes, std::size_t newBytes) {
  return admitted() ? orNull(::mremap(base, oldBytes, newBytes, MREMAP_MAYMOVE)) : nullptr;
}

bool unmap(void* base, std::size_t bytes) { return ::munmap(base, bytes) == 0; }

void adviseHuge(void* base, std::size_t bytes) { ::madvise(base, bytes, MADV_HUGEPAGE); }

void* reallocate(void* base, std::size_t bytes) {
  return admitted() ? std::realloc(base, bytes) : nullptr;
}

bool reserve(int fd, std::size_t begin, std::size_t end) {
  return admitted() && allocate(fd, 0, begin, end);
}

bool punch(int fd, std::size_t begin, std::size_t end) {
  return allocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, begin, end);
}

} // namespace Pages
} // namespace Mem
