// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/System.h>

#include <cstddef>
#include <filesystem>

namespace Testing {

/// A file system of a few pages over a directory, for the calling process and the children that it
/// forks from then on, so that a test can fill it without touching the machine's. The process takes
/// a user and a mount namespace of its own for it, which a system may refuse: `mounted` tells.
/// It unmounts when it goes: a directory that is still a mount point in this namespace could not
/// be removed here, and would stay behind, empty, in everyone else's.
class SmallFileSystem {
public:
  SmallFileSystem(std::filesystem::path const& directory, std::size_t bytes);
  SmallFileSystem(SmallFileSystem const&) = delete;
  SmallFileSystem& operator=(SmallFileSystem const&) = delete;
  ~SmallFileSystem();

  bool mounted() const { return mounted_; }

  /// Takes every free page, until `drain`.
  void fill();
  void drain();

private:
  std::filesystem::path directory_;
  std::filesystem::path filler_;
  Orvo::Fd fill_;
  bool mounted_ = false;
};

} // namespace Testing
