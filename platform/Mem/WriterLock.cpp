// SPDX-License-Identifier: Apache-2.0
#include <Mem/WriterLock.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <sys/file.h>
#include <unistd.h>

namespace Mem {

// Takes an exclusive, non-blocking flock on the root directory, then records the lock name, pid
// and program name for people to read. `continue` jumps to the loop's test, so opening and locking
// are repeated until hasFile() accepts the locked directory. When another holder has the lock,
// readOwnerPid() reads that record back to name it in the exception. The record is written only
// under the lock, and failing to write it is merely traced, because the lock alone keeps others
// out.
WriterLock::WriterLock(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                       std::string const& lockName) {
  // A departing owner may remove the directory between its opening and its locking.
  do {
    directory_ = Orvo::PrivateFd(root.makeDirectory());
    if (directory_ && ::flock(directory_.get(), LOCK_EX | LOCK_NB) == 0)
      continue;
    if (errno != EWOULDBLOCK) {
      ORVO_THROW_TO(handler, Orvo::InvalidInitializeException, "WriterLock: cannot lock {}: {}",
                    root.path(), root.explain(errno));
    }
    std::string owner;
    std::uint32_t const pid = readOwnerPid(handler, root, lockName, owner);
    ORVO_THROW_TO(handler, Orvo::InvalidInitializeException,
                  "WriterLock: {} already has a writer, {}:{}", root.path(), owner, pid);
  } while (!root.hasFile(".", handle()));

  auto const owner = fmt::format("{} {} {}\n", lockName, ::getpid(), program_invocation_short_name);
  if (!root.replaceFile(lastOwnerFileName, owner)) {
    ORVO_TRACE_TO(handler, 0, "WriterLock: cannot record the owner of {}: {}", root.path(),
                  std::strerror(errno));
  }
}

// Closing would not do: a child that is being forked may still have the descriptor.
WriterLock::~WriterLock() {
  // The lock belongs to the open file description, which fork() shares, so unlocking from a child
  // would free the parent's lock too.
  if (directory_)
    ::flock(handle(), LOCK_UN);
}

std::uint32_t WriterLock::readOwnerPid(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                                       std::string const& lockName, std::string& ownerName) {
  std::istringstream record(root.readFile(lastOwnerFileName).value_or(""));
  std::string recordedLock;
  std::uint32_t pid = 0;
  // `std::ws` eats the blank before the program name, so a record "db 412 my tool" gives 412 and
  // "my tool".
  if (!(record >> recordedLock >> pid >> std::ws) || recordedLock != lockName) {
    ORVO_TRACE_TO(handler, 5, "WriterLock::readOwnerPid() {} has no known owner", root.path());
    return 0;
  }
  std::getline(record, ownerName);
  return pid;
}

WriterLock::AutoLock::AutoLock(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                               std::string const& lockName, int handle) {
  if (handle == UNLOCKED && root.owner())
    lock_.emplace(handler, root, lockName);
}

} // namespace Mem
