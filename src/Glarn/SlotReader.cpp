// SPDX-License-Identifier: Apache-2.0
#include <Glarn/MeasuredHeader.h>
#include <Glarn/ReaderRemap.h>
#include <Glarn/SlotReader.h>

namespace Glarn {

// A second call drops the earlier mapping first. On failure header_ stays null, which makes
// doResize return false without touching the file.
bool SlotReaderTable::attach() {
  if (header_)
    detach();
  if (segment_.memSize() == 0) {
    Mem::Absence const absence = segment_.absence();
    ORVO_TRACE(absence.level(), "SlotReader::attach() {}", absence.text);
    return false;
  }
  // This length covers the header and the lookaside slot, so slot 0 lies just past the mapping
  // until remap extends it.
  header_ = static_cast<Header*>(segment_.attach(headerSize(slotSize()), Mem::Mode::readOnly));
  if (!header_) {
    ORVO_TRACE(segment_.foundUnmade() ? 1 : 0, "SlotReader::attach() cannot map {} bytes of {}: {}",
               headerSize(slotSize()), segment_.getFilename(), segment_.errorText());
    return false;
  }
  header_->snapshot().trace(debugHandler());
  // The header's count differs from this marker, so the next doResize goes on to map the slots.
  localNumSlots_ = unmappedCount;
  return true;
}

void SlotReaderTable::detach() {
  ORVO_TRACE(5, "SlotReader::detach() delegating to SlotTable::detach()");
  SlotTable::detach();
  localNumSlots_ = {};
  // Runs after the base call has set header_ to null, so both anchors are rebased to no mapping at
  // all and cannot keep an address in the old one.
  rebaseAnchors(0);
}

bool SlotReaderTable::validate(SharedMem::UlmoId ulmoId, std::string& reason) const {
  auto const [header, fileSize] = measure(*header_, segment_);
  return header.validate(debugHandler(), fileSize, slotSize(), ulmoId, reason);
}

std::optional<SlotTable::Format> SlotReaderTable::otherFormat(Format const& wanted) const {
  auto const [header, fileSize] = measure(*header_, segment_);
  return header.otherFormat(fileSize, wanted);
}

void SlotReaderTable::remap() {
  // The placeholders are numbered because each text picks its own arguments; {3} is the slot count
  // asked for in all three, so keep the numbers when rewording.
  static constexpr RemapTexts texts{
      .reader = "SlotReader::doResize()",
      .tooShort = "SlotReader::doResize() requesting to map {0} {3} slots. Requested file resize "
                  "to {4} but real file size is {5}",
      .progressLevel = 2,
      .progress = "SlotReader::doResize() {1} from {2} slots to {3}",
      .failed = "SlotReader::doResize() failed to resize {0} from {2} to {3} slots, needed {4} "
                "bytes. Reason: {6}",
  };
  // The helper receives header_ and localNumSlots_ along with the segment, and the two lambdas
  // tell it which count to follow and how many bytes that count needs.
  Header const header = remapFile(
      debugHandler(), ORVO_HERE, rootPath_,
      ReaderMapping<Header>{segment_, header_, localNumSlots_, counters_.slotResizes,
                            counters_.slotRemaps},
      texts, [](Header const& copy) { return copy.numSlots; },
      [this](std::uint32_t count) { return fileSizeFor(slotSize(), count); });
  header.trace(debugHandler());
  // Comes last because it needs the new header_ and count. For 100 slots of 40 bytes the length is
  // 184 + 40 + 4000 = 4224.
  rebaseAnchors(fileSizeFor(slotSize(), localNumSlots_.value));
  ORVO_TRACE(5, "SlotReader::doResize() successful");
}

void SlotReaderTable::rebaseAnchors(std::size_t mappedBytes) {
  readAnchor_.rebase(header_, mappedBytes);
  inFlightAnchor_.rebase(header_, mappedBytes);
}

void SlotReaderTable::outOfRange(std::uint32_t index) const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "SlotReader::Slots::operator[] out-of-range index:{} numSlots:{}", index, capacity());
}

} // namespace Glarn
