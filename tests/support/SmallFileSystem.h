#pragma once

#include <Orvo/System.h>

#include <cstddef>
#include <filesystem>

namespace Testing {

/// A file system of a few pages, mounted on a directory in a mount namespace of the calling
/// process's own, so that a test can fill it without touching the machine's. It needs the right to
/// mount, which `mountable` tells; the namespace goes with the process.
class SmallFileSystem {
public:
  SmallFileSystem(std::filesystem::path const& directory, std::size_t bytes);
  SmallFileSystem(SmallFileSystem const&) = delete;
  SmallFileSystem& operator=(SmallFileSystem const&) = delete;

  /// Whether this process may make a namespace and mount in it.
  static bool mountable();

  /// Takes every free page, until `drain`.
  void fill();
  void drain();

private:
  std::filesystem::path filler_;
  Orvo::Fd fill_;
};

} // namespace Testing
