// SPDX-License-Identifier: Apache-2.0
#include <Glarn/Util.h>
#include <Mem/Local.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

#include <sys/stat.h>

namespace Glarn::Util {

// Heap and anonymous regions have no file to look up, so their reserved names pass before the file
// system is asked.
bool validateFile(Orvo::Platform::DebugHandler& handler, std::string const& filename,
                  std::uint32_t size) {
  if (filename == Mem::Local::HEAP || filename == Mem::Local::ANONYMOUS)
    return true;
  struct stat status{};
  // lstat does not follow a symbolic link, so a link put in the file's place fails the
  // regular-file test below even when its target would pass.
  if (::lstat(filename.c_str(), &status) != 0) {
    ORVO_TRACE_TO(handler, 0, "Util::validateFile() {}: {}", filename, std::strerror(errno));
    return false;
  }
  // The size is a lower bound: with 4096 asked for, a file of 8192 bytes passes and one of 4095
  // fails.
  if (!S_ISREG(status.st_mode) || status.st_size < size) {
    ORVO_TRACE_TO(handler, 0, "Util::validateFile() {} is no file of {} bytes", filename, size);
    return false;
  }
  return true;
}

void writeCorruptionFile(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root,
                         std::string const& reason) {
  if (!root.replaceFile(Mem::corruptionFileName, reason))
    ORVO_TRACE_TO(handler, 0, "Util::writeCorruptionFile() {}: {}", root, std::strerror(errno));
}

void reportOtherFormat(Orvo::Platform::DebugHandler& handler, Orvo::Origin const& origin,
                       std::string_view caller, Mem::RootPath const& root, std::uint32_t writer,
                       std::string_view found, std::string_view wanted) {
  // The text is part of the key below, so the same writer and table are reported again if the
  // formats found or wanted differ.
  std::string const text =
      fmt::format("{} {} is in a format that this reader does not know: it has {}, and this reader "
                  "reads {}. It was written by another version of the library: upgrade the writer "
                  "and its readers together.",
                  caller, root, found, wanted);
  static std::mutex mutex;
  static std::set<std::tuple<std::string, std::uint32_t, std::string>> told;
  {
    std::lock_guard const lock(mutex);
    // Of several threads with the same key, one inserts it and the others return. The lock ends
    // with this block, so nobody waits for it during the log and file writes.
    if (!told.emplace(root.path(), writer, text).second)
      return;
  }
  handler.write(0, origin, text);
  writeCorruptionFile(handler, root, text);
}

std::string traceHandleName(std::string const& mapName, std::string const& prefix) {
  return prefix + "-" + mapName;
}

} // namespace Glarn::Util
