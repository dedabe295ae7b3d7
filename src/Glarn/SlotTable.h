// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/RootPath.h>
#include <Glarn/SharedWord.h>
#include <Glarn/Slot.h>
#include <Orvo/Debug.h>
#include <SharedMem/SharedMemWrapper.h>
#include <SharedMem/UlmoFile.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Glarn {

/// The file "slots", which holds a table's records: a header, the lookaside slot, and the slots.
/// This is what the writer's view of it and a reader's have in common. See docs/table-files.md.
class SlotTable : public Orvo::Debuggable {
public:
  /// What every process that shares a table must read alike: the file's layout and its record.
  struct Format {
    std::uint32_t version = 0;
    std::string valueType;
    std::uint32_t valueSize = 0;
    std::uint32_t slotSize = 0;

    bool operator==(Format const&) const = default;
  };

  struct Header {
    static constexpr std::uint64_t expectedMagic = 0x544C534E52414C47; // "GLARNSLT"
    static constexpr std::uint32_t expectedVersion = 11;
    using TypeName = std::array<char, 64>;

    std::uint64_t magic = expectedMagic;
    std::uint32_t version = expectedVersion;
    SharedMem::UlmoId ulmo = 0;
    TypeName valueType{};
    TypeName classType{};
    std::uint32_t valueSize = 0;
    std::uint32_t slotSize = 0;
    std::uint32_t maxSlots = 0;
    std::uint32_t formatParam = 2;
    std::uint32_t hash = 0; ///< Of the fields from `valueType` on, which never change.
    SharedWord occupiedSlots;
    SharedWord freeSlots{noSlot}; ///< The head of the free list.
    SharedWord mostSlots;         ///< The highest that `numSlots` has been.
    Mem::VerU32 numSlots;

    Header() = default;
    /// Throws `Orvo::InvalidInitializeException` if a type name does not fit its field.
    Header(Orvo::Platform::DebugHandler& handler, std::uint32_t slotCount, std::uint32_t maxSlots,
           SharedMem::UlmoId ulmo, std::string_view valueType, std::uint32_t valueSize,
           std::string_view classType);

    /// A reader validates and traces such a copy, since the writer may be resizing the file.
    Header snapshot() const { return stableCopy(*this, numSlots); }

    /// Checks the header against the file's size, the slot size that the caller works with and,
    /// unless that is 0, a restart generation. A failure is logged and left in `reason`.
    bool validate(Orvo::Platform::DebugHandler& handler, std::uint32_t fileSize,
                  std::uint32_t wantedSlotSize, SharedMem::UlmoId wantedUlmo,
                  std::string& reason) const;
    void trace(Orvo::Platform::DebugHandler& handler) const;
    std::uint32_t checksum() const;

    /// The format of a file that another version of the library wrote, if this header is a slot
    /// file's and differs from `wanted` in its version or, with a sound checksum, in its record.
    /// Anything else that is wrong with it is damage, which `validate` tells.
    std::optional<Format> otherFormat(std::uint32_t fileSize, Format const& wanted) const;
  };

  /// The bytes before slot 0: the header and the lookaside slot.
  static constexpr std::uint32_t headerSize(std::uint32_t slotSize) {
    return sizeof(Header) + slotSize;
  }
  static constexpr std::uint64_t fileSizeFor(std::uint32_t slotSize, std::uint64_t slotCount) {
    return headerSize(slotSize) + slotSize * slotCount;
  }

  /// Unmaps the file and leaves it in place.
  int detach();

  /// Null while detached.
  Header* header() const { return header_; }
  Mem::SharedMemWrapper const& segment() const { return segment_; }
  std::uint32_t slotSize() const { return slotSize_; }

  /// Holds the new value of the one slot that is being rewritten.
  Slot& lookaside() const { return *reinterpret_cast<Slot*>(header_ + 1); }

protected:
  /// The root path must outlive the table.
  SlotTable(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem,
            std::uint32_t slotSize);
  ~SlotTable() = default;

  /// The caller has checked the index against the count that it has mapped.
  Slot& slotAt(std::uint32_t index) const {
    return *reinterpret_cast<Slot*>(reinterpret_cast<std::byte*>(header_) +
                                    fileSizeFor(slotSize_, index));
  }

  RootPath const& rootPath_;
  Mem::SharedMemWrapper segment_;
  Header* header_ = nullptr;

private:
  std::uint32_t slotSize_;
};

static_assert(offsetof(SlotTable::Header, version) == 8);
static_assert(offsetof(SlotTable::Header, ulmo) == 12);
static_assert(offsetof(SlotTable::Header, valueType) == 16);
static_assert(offsetof(SlotTable::Header, classType) == 80);
static_assert(offsetof(SlotTable::Header, valueSize) == 144);
static_assert(offsetof(SlotTable::Header, slotSize) == 148);
static_assert(offsetof(SlotTable::Header, maxSlots) == 152);
static_assert(offsetof(SlotTable::Header, formatParam) == 156);
static_assert(offsetof(SlotTable::Header, hash) == 160);
static_assert(offsetof(SlotTable::Header, occupiedSlots) == 164);
static_assert(offsetof(SlotTable::Header, freeSlots) == 168);
static_assert(offsetof(SlotTable::Header, mostSlots) == 172);
static_assert(offsetof(SlotTable::Header, numSlots) == 176);
static_assert(sizeof(SlotTable::Header) == 184);

} // namespace Glarn
