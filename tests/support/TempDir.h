// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>

namespace Testing {

/// A fresh directory in the shared-memory file system, removed with all that it holds.
class TempDir {
public:
  TempDir();
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;
  ~TempDir();

  std::filesystem::path const& path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace Testing
