// SPDX-License-Identifier: Apache-2.0
#include <Glarn/FileStamp.h>
#include <Glarn/Reject.h>
#include <Glarn/SlotTable.h>
#include <Orvo/Util.h>

#include <algorithm>
#include <utility>

namespace Glarn {

namespace {

/// A damaged field may lack its terminator.
std::string_view textOf(SlotTable::Header::TypeName const& field) {
  // Without a terminator the search stops at the field's end, so the view has at most 64
  // characters.
  return {field.begin(), std::ranges::find(field, '\0')};
}

// Hashes each field's own bytes and adds the results, so padding between fields has no influence.
// For a type name the bytes after the terminator count too.
template <class... Fields>
std::uint32_t sumOfHashes(Fields const&... fields) {
  return (Orvo::Util::hash(&fields, sizeof fields) + ...);
}

} // namespace

// Describes a table with no occupied slot and an empty free list. The slot size follows from the
// value size: 20 bytes of value and 16 of Slot are padded from 36 to 40. mostSlots starts equal to
// numSlots, since validate rejects a header where it is lower.
SlotTable::Header::Header(Orvo::Platform::DebugHandler& handler, std::uint32_t slotCount,
                          std::uint32_t maxSlots, SharedMem::UlmoId ulmo,
                          std::string_view valueType, std::uint32_t valueSize,
                          std::string_view classType)
    : ulmo(ulmo),
      valueSize(valueSize),
      slotSize(slotSizeFor(valueSize)),
      maxSlots(maxSlots),
      mostSlots(slotCount),
      numSlots{0, slotCount} {
  // A name of exactly 64 characters is refused as well, because one byte must remain for the
  // terminator.
  if (valueType.size() >= sizeof(TypeName))
    ORVO_THROW_TO(handler, Orvo::InvalidInitializeException,
                  "SlotTable::Header() value typename {} exceeds {} characters", valueType,
                  sizeof(TypeName));
  if (classType.size() >= sizeof(TypeName))
    ORVO_THROW_TO(handler, Orvo::InvalidInitializeException,
                  "SlotTable::Header() class typename: {} exceeds {} characters", classType,
                  sizeof(TypeName));
  std::ranges::copy(valueType, this->valueType.begin());
  std::ranges::copy(classType, this->classType.begin());
  // Must follow both copies, as the checksum covers the names. The stamp and the changing counts
  // are outside it, so they can be updated without a new hash.
  hash = checksum();
}

std::uint32_t SlotTable::Header::checksum() const {
  return sumOfHashes(valueType, classType, valueSize, slotSize, maxSlots, formatParam);
}

// Stops at the first check that fails. The stamp and the checksum come before the counts, which
// mean little if the layout or the record is not the expected one.
bool SlotTable::Header::validate(Orvo::Platform::DebugHandler& handler, std::uint32_t fileSize,
                                 std::uint32_t wantedSlotSize, SharedMem::UlmoId wantedUlmo,
                                 std::string& reason) const {
  Reject const reject(handler, reason);
  if (!checkStamp(reject, ORVO_HERE, *this, fileSize, headerSize(wantedSlotSize), wantedUlmo,
                  {.check = "SlotTable::Header::validate()", .ulmoCheck = "SlotTable::validate()"}))
    return false;
  if (checksum() != hash)
    return reject(ORVO_HERE, "SlotTable::Header::validate() checksum fail: {:x} != {:x}",
                  checksum(), hash);

  // Read once, so that the checks below all measure against the same count.
  Mem::VerU32 const count = numSlots.loadAtomic();
  if (occupiedSlots.load() > count.value)
    return reject(ORVO_HERE, "SlotTable::Header::validate() bad occupiedSlots: {} num slots: {}",
                  occupiedSlots.load(), count);
  // An empty free list holds noSlot, which is above any count and so has to be exempted from the
  // range check.
  if (std::uint32_t const head = freeSlots.load(); head != noSlot && head >= count.value)
    return reject(ORVO_HERE, "SlotTable::Header::validate() bad freeSlots: {} slots: {}", head,
                  count.value);
  // A longer file is accepted; only one too short for its slots fails. The size is computed in 64
  // bits, since a large count times the slot size can exceed 32.
  if (std::uint64_t const wanted = fileSizeFor(wantedSlotSize, count.value); fileSize < wanted)
    return reject(ORVO_HERE,
                  "SlotTable::Header::validate() bad shmem size:{} wanted:{} for {} slots",
                  fileSize, wanted, count.value);
  if (mostSlots.load() < count.value)
    return reject(ORVO_HERE, "SlotTable::Header::validate bad mostSlots:{} numSlots:{}",
                  mostSlots.load(), count.value);
  return true;
}

// An empty result covers both a matching format and a header too damaged to tell, so it does not
// replace a call to validate.
std::optional<SlotTable::Format> SlotTable::Header::otherFormat(std::uint32_t fileSize,
                                                                Format const& wanted) const {
  if (fileSize < sizeof(Header) || magic != expectedMagic)
    return std::nullopt;
  // The fields after the version may mean something else in another version's layout.
  if (version != expectedVersion)
    return Format{.version = version, .valueType = {}, .valueSize = 0, .slotSize = 0};
  // With a bad checksum the record's fields cannot be relied on, so a difference in them is not
  // reported as another format.
  if (checksum() != hash)
    return std::nullopt;
  Format found{version, std::string(textOf(valueType)), valueSize, slotSize};
  // Comparing the slot size alone would miss some changes: values of 20 and of 24 bytes both give
  // slots of 40.
  return found == wanted ? std::nullopt : std::optional(std::move(found));
}

// Loads the counts one after another, so they belong together only if the header is a private copy
// or is not being changed.
void SlotTable::Header::trace(Orvo::Platform::DebugHandler& handler) const {
  ORVO_TRACE_TO(handler, 3,
                "SlotTable::Header()  magic:{:x} version:{} ulmo:{:x} valueSize:{} valueType:{} "
                "classType:{} maxSlots:{} hash:{:x} slotSize: {} occupiedSlots:{} freeSlots: {} "
                "mostSlots:{} numSlots:{}",
                magic, version, ulmo, valueSize, textOf(valueType), textOf(classType), maxSlots,
                hash, slotSize, occupiedSlots.load(), freeSlots.load(), mostSlots.load(),
                numSlots.loadAtomic());
}

// Maps nothing: header_ stays null until a derived class attaches. The slot size is the caller's,
// not the file's, and every slot address is computed from it.
SlotTable::SlotTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem,
                     std::uint32_t slotSize)
    : Debuggable(handler),
      rootPath_(rootPath),
      segment_(handler, rootPath, "slots", localMem),
      slotSize_(slotSize) {}

int SlotTable::detach() {
  ORVO_TRACE(5, "SlotTable::detach()");
  // Cleared before the unmapping, so header() gives null afterwards whatever result the segment
  // returns.
  header_ = nullptr;
  return segment_.detach();
}

} // namespace Glarn
