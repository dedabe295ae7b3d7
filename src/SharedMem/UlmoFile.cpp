// SPDX-License-Identifier: Apache-2.0
#include <SharedMem/UlmoFile.h>

#include <cerrno>
#include <cstring>

namespace SharedMem::UlmoFile {

// Keeps a table's generation as the raw bytes of one integer in a small file under the root.
// `write` replaces the file, `read` turns whatever it cannot use into 0, and `validate` and
// `unreadable` build on that 0.
UlmoId read(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root) {
  UlmoId id = 0;
  // The size must match exactly: a file of three bytes or of five leaves `id` at 0.
  if (auto const bytes = root.readFile(Mem::ulmoFileName); bytes && bytes->size() == sizeof id)
    std::memcpy(&id, bytes->data(), sizeof id);
  ORVO_TRACE_TO(handler, 5, "UlmoFile::read() {} ulmoId: {}", root, id);
  return id;
}

Mem::Absence unreadable(Mem::RootPath const& root, UlmoId before, UlmoId after) {
  // Two real generations, say 7 before and 8 after, mean that a new table took the old one's
  // place, which is no refusal.
  if (before != 0 && after != 0)
    return {false, fmt::format("{} was made anew while it was being opened", root)};
  Mem::Absence absence = root.absence(Mem::ulmoFileName);
  // The file is there after all, so its content was at fault and not its absence.
  if (!absence.refused && root.hasFile(Mem::ulmoFileName))
    absence.text = fmt::format("{}/{} holds no generation", root, Mem::ulmoFileName);
  return absence;
}

void write(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root, UlmoId id) {
  if (!root.replaceFile(Mem::ulmoFileName, {reinterpret_cast<char const*>(&id), sizeof id})) {
    // Saved first, since the logging below may overwrite `errno`.
    int const error = errno;
    ORVO_TRACE_TO(handler, 0, "UlmoFile::write() {}: {}", root, std::strerror(error));
    Orvo::raiseCannotMake(error, "UlmoFile::write() {}: {}", root, std::strerror(error));
  }
}

bool validate(Orvo::Platform::DebugHandler& handler, Mem::RootPath const& root, UlmoId id) {
  if (!root.owner())
    return true;
  UlmoId const stored = read(handler, root);
  if (stored != id)
    ORVO_TRACE_TO(handler, 0, "UlmoFile::validate() {} holds {}, wanted {}", root, stored, id);
  return stored == id;
}

} // namespace SharedMem::UlmoFile
