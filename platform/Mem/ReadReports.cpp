#include <Mem/Pages.h>
#include <Mem/ReadReports.h>
#include <Orvo/ForkedChild.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <linux/membarrier.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Mem {
namespace {

using ReadReports::fileBytes;
using ReadReports::lineBytes;
using ReadReports::lines;

constexpr off_t lockBase = off_t{1} << 40;

int membarrier(int command) { return static_cast<int>(::syscall(SYS_membarrier, command, 0, 0)); }

/// Whether the kernel runs the writer's barrier on this process's processors too. Asked at each
/// attach, since a forked child may not have inherited the answer.
bool barrierRegistered() { return membarrier(MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED) == 0; }

struct flock lineLock(std::uint32_t line, short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = lockBase + line;
  lock.l_len = 1;
  return lock;
}

/// Whether any open file description but `fd`'s holds a lock on the line's byte.
bool lockedByOther(int fd, std::uint32_t line) {
  struct flock lock = lineLock(line, F_WRLCK);
  return Orvo::uninterrupted([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) == 0 &&
         lock.l_type != F_UNLCK;
}

bool setLock(int fd, std::uint32_t line, short type) {
  struct flock lock = lineLock(line, type);
  return Orvo::uninterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0;
}

/// The file's lines, if all its memory is there: to touch a page that is not would be a signal on
/// a full file system.
void* mapLines(Orvo::Fd const& file) {
  struct stat status{};
  if (!file || ::fstat(file.get(), &status) != 0 || status.st_size < off_t{fileBytes} ||
      std::uint64_t(status.st_blocks) * 512 < fileBytes)
    return nullptr;
  return Pages::map(file.get(), fileBytes, Mode::readWrite);
}

/// The lines that the reports of this process hold, by descriptor. Two reports through one
/// descriptor, such as a shadow's reads of the slots and of the queue, cannot tell each other's
/// locks from their own.
class HeldLines {
public:
  bool take(int fd, std::uint32_t line) {
    std::scoped_lock const lock(mutex_);
    return held_.emplace(fd, line).second;
  }
  void release(int fd, std::uint32_t line) {
    std::scoped_lock const lock(mutex_);
    held_.erase({fd, line});
  }

private:
  std::mutex mutex_;
  std::set<std::pair<int, std::uint32_t>> held_;
};

// Never destroyed, since a report may outlive static objects.
HeldLines& heldLines() {
  static auto* const instance = new HeldLines;
  return *instance;
}

std::uint64_t* lineAt(void* mapping, std::uint32_t line) {
  return reinterpret_cast<std::uint64_t*>(static_cast<std::byte*>(mapping) +
                                          std::size_t{line} * lineBytes);
}

} // namespace

ReadReport::ReadReport() : line_(&unreported_) {
  Orvo::ForkedChild<ReadReport, forgetInChild>::add(*this);
}

ReadReport::~ReadReport() {
  detach();
  Orvo::ForkedChild<ReadReport, forgetInChild>::remove(*this);
}

// The child shares the lock, and would store over its parent's count.
void ReadReport::forgetInChild(ReadReport& report) noexcept {
  report.line_ = &report.unreported_;
  report.lockFile_ = -1;
}

void ReadReport::attach(RootPath const& root, int lockFile) {
  detach();
  fenced_ = !barrierRegistered();
  mapping_ = mapLines(root.openFile(readReportsFileName, O_RDWR));
  if (mapping_ == nullptr)
    return;
  // Two followers that lock the same byte at once may both see the other, and both try another
  // line; they cannot both miss the other, since each locks before it looks.
  std::uint32_t const start = static_cast<std::uint32_t>(::getpid()) % lines;
  for (std::uint32_t step = 0; step < lines; ++step) {
    std::uint32_t const line = (start + step) % lines;
    if (lockedByOther(lockFile, line) || !heldLines().take(lockFile, line))
      continue;
    if (!setLock(lockFile, line, F_RDLCK) || lockedByOther(lockFile, line)) {
      setLock(lockFile, line, F_UNLCK);
      heldLines().release(lockFile, line);
      continue;
    }
    // A count that rises past what the line held tells a writer that waited on the line's last
    // owner that its read is over.
    line_ = lineAt(mapping_, line);
    reads_ = (std::atomic_ref<std::uint64_t>(*line_).load(std::memory_order_relaxed) | 1) + 1;
    std::atomic_ref<std::uint64_t>(*line_).store(reads_, std::memory_order_release);
    lockFile_ = lockFile;
    index_ = line;
    return;
  }
  Pages::unmap(mapping_, fileBytes);
  mapping_ = nullptr;
}

void ReadReport::detach() {
  if (lockFile_ >= 0) {
    setLock(lockFile_, index_, F_UNLCK);
    heldLines().release(lockFile_, index_);
  }
  line_ = &unreported_;
  lockFile_ = -1;
  if (mapping_ != nullptr)
    Pages::unmap(mapping_, fileBytes);
  mapping_ = nullptr;
}

bool ReadWatch::attach(RootPath const& root, int lockFile) {
  detach();
  Orvo::Fd const file = root.openFile(readReportsFileName, O_RDWR | O_CREAT);
  if (!file || !Pages::reserve(file.get(), 0, fileBytes))
    return false;
  lines_ = static_cast<std::byte*>(mapLines(file));
  lockFile_ = lockFile;
  return lines_ != nullptr;
}

void ReadWatch::detach() {
  if (lines_ != nullptr)
    Pages::unmap(lines_, fileBytes);
  lines_ = nullptr;
  lockFile_ = -1;
  reading_.clear();
}

std::uint64_t ReadWatch::reads(std::uint32_t line) const {
  return std::atomic_ref<std::uint64_t>(*lineAt(lines_, line)).load(std::memory_order_acquire);
}

bool ReadWatch::alive(std::uint32_t line) const { return lockedByOther(lockFile_, line); }

void ReadWatch::note() {
  reading_.clear();
  if (lines_ == nullptr)
    return;
  // Pairs with the fence that a follower's read makes, or that the kernel makes for it: either
  // the read loads the lowered counts, or its line shows it here. Without the kernel's barrier a
  // follower that registered for it has made no fence, and an even count may hide a read that has
  // begun: then only a count that moves on tells that the read is over.
  bool const barrier = membarrier(MEMBARRIER_CMD_GLOBAL_EXPEDITED) == 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (std::uint32_t line = 0; line < lines; ++line)
    if (std::uint64_t const count = reads(line); (count % 2 == 1 || !barrier) && alive(line))
      reading_.push_back({line, count});
}

bool ReadWatch::passed() {
  std::erase_if(reading_, [&](Reading const& was) {
    return reads(was.line) != was.reads || !alive(was.line);
  });
  return reading_.empty();
}

} // namespace Mem
