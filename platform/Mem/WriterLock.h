// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/Debug.h>
#include <Orvo/PrivateFd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Mem {

/// The right to write under a root path, held from construction to destruction or to the death of
/// the process. It is a kernel lock on the directory itself, so no removal of files can defeat it;
/// "last-owner" only tells people who took it last. A forked child has no share in it.
class WriterLock {
public:
  class AutoLock;

  /// Makes the directory if need be. Throws Orvo::InvalidInitializeException, which names the
  /// owner, when another writer, even one of this process, holds the lock.
  WriterLock(Orvo::Platform::DebugHandler& handler, RootPath const& root,
             std::string const& lockName);
  WriterLock(WriterLock const&) = delete;
  WriterLock& operator=(WriterLock const&) = delete;
  ~WriterLock();

  /// A descriptor of the locked directory; AutoLock::UNLOCKED in a forked child.
  int handle() const { return directory_.get(); }

  /// The process that took the lock last, alive or not, and its program's name; 0 if none is known.
  static std::uint32_t readOwnerPid(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                                    std::string const& lockName, std::string& ownerName);

private:
  Orvo::PrivateFd directory_;
};

/// Makes sure of the lock for a scope. It takes the lock unless `handle` says that the caller holds
/// it already, or the root path is no owner's and so guards no file.
class WriterLock::AutoLock {
public:
  static constexpr int UNLOCKED = -1;

  AutoLock(Orvo::Platform::DebugHandler& handler, RootPath const& root, std::string const& lockName,
           int handle);

private:
  std::optional<WriterLock> lock_;
};

} // namespace Mem
