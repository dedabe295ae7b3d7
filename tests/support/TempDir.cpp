// SPDX-License-Identifier: Apache-2.0
#include <Orvo/System.h>
#include <support/TempDir.h>

#include <cstdlib>

namespace Testing {

// Creates a uniquely named directory; mkdtemp replaces the X's in `name` itself, so the path is
// taken afterwards.
TempDir::TempDir() {
  std::string name = "/dev/shm/mld-test-XXXXXX";
  Orvo::checked("mkdtemp", name, [&] { return ::mkdtemp(name.data()) ? 0 : -1; });
  path_ = name;
}

TempDir::~TempDir() {
  // Keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

} // namespace Testing
