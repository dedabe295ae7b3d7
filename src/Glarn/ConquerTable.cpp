// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ConquerTable.h>
#include <Glarn/FileStamp.h>
#include <Glarn/Reject.h>

namespace Glarn {

bool Conquer::Header::validate(Orvo::Platform::DebugHandler& handler, std::uint32_t fileSize,
                               SharedMem::UlmoId wantedUlmo, std::string& reason) const {
  Reject const reject(handler, reason);
  if (!checkStamp(reject, ORVO_HERE, *this, fileSize, sizeof(Header), wantedUlmo,
                  {.check = "ConquerTable::validate()",
                   .ulmoCheck = "ConquerTable::validate()",
                   .expectedVersion = "conquer version"}))
    return false;

  std::uint32_t const capacity = table.notifications.loadAtomic().value;
  if (fileSize < fileSizeFor(capacity))
    return reject(ORVO_HERE,
                  "ConquerTable::validate() bad shmem size:{} wanted:{} for {} notifications",
                  fileSize, fileSizeFor(capacity), capacity);
  if (std::uint32_t const id = currentTable.loadAtomic().value; id > secondary)
    return reject(ORVO_HERE, "ConquerTable::validate() bad tableId:{}",
                  static_cast<std::int32_t>(id));
  return true;
}

void Conquer::Header::trace(Orvo::Platform::DebugHandler& handler) const {
  ORVO_TRACE_TO(handler, 3,
                "ConquerTable::Header() magic:{:x} version:{} ulmo:{:x} numReaders:{} "
                "currentTable:{} notifications:{} currentPos:{} corralStart:{} corralEnd:{}",
                magic, version, ulmo, numReaders.load(),
                static_cast<std::int32_t>(currentTable.loadAtomic().value),
                table.notifications.loadAtomic(), table.currentPos.load(), corralStart.load(),
                corralEnd.load());
}

Conquer::Conquer(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem)
    : Debuggable(handler),
      rootPath_(rootPath),
      segment_{{{handler, rootPath, "conquer.1", localMem},
                {handler, rootPath, "conquer.2", localMem}}} {}

void Conquer::getTable() {
  auto const [generation, id] = header_[primary]->currentTable.loadAtomic();
  if (id > secondary)
    Orvo::raise<Orvo::CorruptionDetectedException>("ConquerTable::getTable() bad tableId: {}",
                                                   static_cast<std::int32_t>(id));
  generation_ = generation;
  currentTableId_ = static_cast<ConquerTableId>(id);
}

void Conquer::detachFiles() {
  header_ = {};
  for (auto& segment : segment_)
    segment.detach();
}

} // namespace Glarn
