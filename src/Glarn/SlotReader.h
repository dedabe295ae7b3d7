// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ReaderCounters.h>
#include <Glarn/SlotTable.h>
#include <SharedMem/VersionAnchor.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Glarn {

/// What a slot held, apart from its value, at one moment.
struct SlotReading {
  std::uint32_t state = 0;
  std::uint32_t rhash = 0;

  /// The hash and the value of a slot that is not occupied are leftovers, and may be torn.
  bool occupied() const { return (state & Slot::OCCUPIED) != 0; }
};

/// A reader's view of the slot file.
///
/// The writer changes the slot count whenever it likes, so the view keeps the count that it has
/// mapped and checks every index against that. Only `doResize` changes it, and may move the
/// mapping.
class SlotReaderTable : public SlotTable {
public:
  SlotReaderTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath,
                  std::uint32_t slotSize, ReaderCounters& counters)
      : SlotTable(handler, rootPath, false, slotSize), counters_(counters) {}

  /// Maps the header alone: there are no slots until the first `doResize`.
  bool attach();
  void detach();
  bool validate(SharedMem::UlmoId ulmoId, std::string& reason) const;
  /// What the header holds if another version of the library wrote it, which `validate` would
  /// take for damage.
  std::optional<Format> otherFormat(Format const& wanted) const;

  /// Follows the writer to its present count; true if that had changed. After an exception the
  /// view is as it was.
  bool doResize() {
    if (!header_ || header_->numSlots.loadAtomic() == localNumSlots_) [[likely]]
      return false;
    remap();
    return true;
  }

  std::uint32_t capacity() const { return localNumSlots_.value; }

  Slot const& operator[](std::uint32_t index) const {
    if (index >= capacity())
      outOfRange(index);
    return slotAt(index);
  }

  /// Starts to fetch a slot, which can touch three cache lines. The index is below the capacity.
  /// Unless this is inlined first, g++ takes it for a function without effect and drops the call.
  [[gnu::always_inline]] void prefetch(std::uint32_t index) const {
    auto const* const bytes = reinterpret_cast<std::byte const*>(&slotAt(index));
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + slotSize() / 2);
    __builtin_prefetch(bytes + slotSize() - 1);
  }

  /// The link of a slot below the capacity, as it is now.
  SlotLink linkOf(std::uint32_t index) const { return slotAt(index).link.load(); }

  /// Copies a slot's value whole, and sets the read anchor on the slot.
  ///
  /// It never waits for the writer, which may be dead: while a slot is being overwritten, the value
  /// to come is complete in the lookaside slot. It repeats only if the writer has moved on.
  template <class V>
  SlotReading getValue(Slot const& slot, V& value) {
    SlotReading reading;
    do {
      reading.state = slot.state.load();
      Slot const* source = &slot;
      if (reading.state & Slot::LOOKASIDE) [[unlikely]] {
        ++counters_.lookasideReads;
        source = &lookaside();
      }
      reading.rhash = source->rhash.load();
      source->loadValue(value);
    } while (slot.state.load() != reading.state);
    readAnchor_ = {header_, slot.state.address(), reading.state};
    return reading;
  }

  /// Both anchors follow the mapping when it moves, and turn invalid when their slot leaves it. The
  /// second is for a shadow, to keep the anchor of the entry that it is applying.
  Mem::VersionAnchor& readAnchor() { return readAnchor_; }
  Mem::VersionAnchor& inFlightAnchor() { return inFlightAnchor_; }

private:
  void remap();
  void rebaseAnchors(std::size_t mappedBytes);
  [[noreturn, gnu::cold]] void outOfRange(std::uint32_t index) const;

  ReaderCounters& counters_;
  Mem::VerU32 localNumSlots_;
  Mem::VersionAnchor readAnchor_;
  Mem::VersionAnchor inFlightAnchor_;
};

} // namespace Glarn
