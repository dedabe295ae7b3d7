// SPDX-License-Identifier: Apache-2.0
#include "Footprint.h"

#include <Mem/Pages.h>
#include <Mem/RootPath.h>

#include <filesystem>
#include <fstream>

#include <malloc.h>

namespace Soak {
namespace {

// A line counts once however often it holds the text, and a file that cannot be opened counts as
// having none.
std::size_t linesWith(std::string const& text, std::filesystem::path const& file) {
  std::ifstream in(file);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);)
    count += line.find(text) != std::string::npos;
  return count;
}

} // namespace

Handles Handles::now() {
  Handles handles{.mappedFiles = linesWith(Mem::baseDirectory(), "/proc/self/maps")};
  // The iterator's own descriptor is listed too. It is there on each call, so the counts can still
  // be compared with one another.
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    ++handles.descriptors;
    handles.watches += linesWith("inotify wd:", entry);
  }
  return handles;
}

std::string Handles::stringValue() const {
  return fmt::format("{} descriptors, {} mapped files, {} watches", descriptors, mappedFiles,
                     watches);
}

Memory Memory::now() {
  std::size_t pages = 0;
  // The first number in statm is the whole mapped size, counted in pages.
  std::ifstream("/proc/self/statm") >> pages;
  return {.mapped = pages * Mem::pageSize_, .heap = ::mallinfo2().uordblks};
}

std::string Memory::stringValue() const {
  return fmt::format("{} bytes mapped, {} on the heap", mapped, heap);
}

} // namespace Soak
