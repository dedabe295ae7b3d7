#include <Glarn/Util.h>
#include <Mem/Local.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace Glarn::Util {

bool validateFile(Orvo::Platform::DebugHandler& handler, std::string const& filename,
                  std::uint32_t size) {
  if (filename == Mem::Local::HEAP || filename == Mem::Local::ANONYMOUS)
    return true;
  struct stat status{};
  if (::lstat(filename.c_str(), &status) != 0) {
    ORVO_TRACE_TO(handler, 0, "Util::validateFile() {}: {}", filename, std::strerror(errno));
    return false;
  }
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

std::string traceHandleName(std::string const& mapName, std::string const& prefix) {
  return prefix + "-" + mapName;
}

} // namespace Glarn::Util
