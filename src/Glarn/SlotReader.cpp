#include <Glarn/MeasuredHeader.h>
#include <Glarn/SlotReader.h>

namespace Glarn {

bool SlotReaderTable::attach() {
  if (header_)
    detach();
  if (segment_.memSize() == 0) {
    ORVO_TRACE(0, "SlotReader::attach() no shared memory region");
    return false;
  }
  header_ = static_cast<Header*>(segment_.attach(headerSize(slotSize()), Mem::Mode::readOnly));
  if (!header_) {
    ORVO_TRACE(0, "SlotReader::attach() cannot attach to shmem size:{}", headerSize(slotSize()));
    return false;
  }
  header_->snapshot().trace(debugHandler());
  localNumSlots_ = unmappedCount;
  return true;
}

void SlotReaderTable::detach() {
  ORVO_TRACE(5, "SlotReader::detach() delegating to SlotTable::detach()");
  SlotTable::detach();
  localNumSlots_ = {};
  rebaseAnchors(0);
}

bool SlotReaderTable::validate(SharedMem::UlmoId ulmoId, std::string& reason) const {
  auto const [header, fileSize] = measure(*header_, segment_);
  return header.validate(debugHandler(), fileSize, slotSize(), ulmoId, reason);
}

void SlotReaderTable::remap() {
  auto const [header, fileSize] = measure(*header_, segment_);
  Mem::VerU32 const count = header.numSlots;
  std::uint64_t const need = fileSizeFor(slotSize(), count.value);
  if (need > fileSize)
    Orvo::raise<Orvo::CorruptionDetectedException>(
        "SlotReader::doResize() requesting to map {} {} slots. Requested file resize to {} but "
        "real file size is {}",
        segment_.getFilename(), count.value, need, fileSize);

  ORVO_TRACE(2, "SlotReader::doResize() {} from {} slots to {}", rootPath_, localNumSlots_,
             count.value);
  void* const base = segment_.resize(static_cast<std::uint32_t>(need));
  if (!base)
    Orvo::raise<Orvo::MemoryResourceException>(
        "SlotReader::doResize() failed to resize {} from {} to {} slots, needed {} bytes. "
        "Reason: {}",
        segment_.getFilename(), localNumSlots_, count.value, need, segment_.errorText());
  if (base != header_) {
    ORVO_TRACE(5, "SlotReader::doResize() changed base address mapping from {} to {}",
               fmt::ptr(header_), base);
    ++counters_.slotRemaps;
  }
  ++counters_.slotResizes;
  header.trace(debugHandler());
  header_ = static_cast<Header*>(base);
  localNumSlots_ = count;
  rebaseAnchors(need);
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
