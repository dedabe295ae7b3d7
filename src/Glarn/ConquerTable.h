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
#include <string>

namespace Glarn {

/// The notification queue: the files "conquer.1" and "conquer.2", of which one at a time is
/// current. The writer appends an entry to the current file for each change of a slot; when that
/// file is full it copies what is still needed into the other and switches. This is what the
/// writer's view of the pair and a reader's have in common. See docs/table-files.md.
class Conquer : public Orvo::Debuggable {
public:
  enum ConquerTableId : std::uint32_t { primary = 0, secondary = 1 };

  /// One change of one slot. It is only 4-byte aligned, so its sequence is two words; both stand
  /// before `currentPos` covers the entry, and stay until the file is filled again. A reader that
  /// finds the generation unchanged after loading them has therefore read one entry.
  struct Notification {
    /// The slot of an entry that a later one has replaced.
    static constexpr std::uint32_t tombstone = noSlot;

    SharedWord seqLow;
    SharedWord seqHigh;
    SharedWord slotId;

    std::uint64_t seq() const { return seqLow.load() | std::uint64_t{seqHigh.load()} << 32; }

    void store(std::uint64_t sequence, std::uint32_t slot) {
      seqLow.store(static_cast<std::uint32_t>(sequence));
      slotId.store(slot);
      seqHigh.store(static_cast<std::uint32_t>(sequence >> 32));
    }
  };

  /// The part of a file that is its own. The entries begin right after `currentPos`.
  struct NotificationTable {
    static constexpr std::size_t entriesOffset = 12;

    Mem::VerU32 notifications; ///< How many entries the file has room for.
    SharedWord currentPos;     ///< How many it holds.

    /// The caller has checked the index against the capacity that it has mapped.
    Notification& operator[](std::uint32_t index) {
      return reinterpret_cast<Notification*>(reinterpret_cast<std::byte*>(this) +
                                             entriesOffset)[index];
    }
    Notification const& operator[](std::uint32_t index) const {
      return const_cast<NotificationTable&>(*this)[index];
    }
  };

  /// The fields from `minSeq` to `corralEnd` speak of the whole queue, and count only in
  /// "conquer.1".
  struct Header {
    static constexpr std::uint64_t expectedMagic = 0x5251434E52414C47; // "GLARNCQR"
    static constexpr std::uint32_t expectedVersion = 7;

    std::uint64_t magic = expectedMagic;
    std::uint32_t version = expectedVersion;
    SharedMem::UlmoId ulmo = 0;
    SharedWord64 minSeq; ///< Entries up to this sequence may have been dropped.
    SharedWord numReaders;
    std::uint32_t reserved = 0;
    /// The current file's id, with the notification generation, a count of switches, as version.
    Mem::VersionedRef currentTable;
    /// The sequences of the last slot shrink, until every reader has passed them. The start is 0
    /// if there is no corral, and the end is 0 while the shrink runs.
    SharedWord64 corralStart;
    SharedWord64 corralEnd;
    NotificationTable table;

    std::uint32_t generation() const { return currentTable.loadAtomic().version; }

    /// A reader validates and traces such a copy, since the writer may be resizing the file.
    Header snapshot() const { return stableCopy(*this, table.notifications); }

    /// Checks the header against the file's size and, unless that is 0, a restart generation. A
    /// failure is logged and left in `reason`.
    bool validate(Orvo::Platform::DebugHandler& handler, std::uint32_t fileSize,
                  SharedMem::UlmoId wantedUlmo, std::string& reason) const;
    void trace(Orvo::Platform::DebugHandler& handler) const;
  };

  static constexpr std::uint64_t fileSizeFor(std::uint64_t capacity) {
    return sizeof(Header) + sizeof(Notification) * capacity;
  }

  static constexpr ConquerTableId otherThan(ConquerTableId id) {
    return id == primary ? secondary : primary;
  }

  /// Null while the file is not attached.
  Header* header(ConquerTableId id) const { return header_[id]; }

protected:
  /// The root path must outlive the pair.
  Conquer(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, bool localMem);
  ~Conquer() = default;

  /// Learns which file is current, and under which generation. Throws
  /// `Orvo::CorruptionDetectedException`, and changes nothing, if the header names neither.
  void getTable();

  /// As of the last `getTable`.
  NotificationTable& currentTable() const { return header_[currentTableId_]->table; }

  /// Unmaps both files and leaves them in place.
  void detachFiles();

  RootPath const& rootPath_;
  std::uint32_t generation_ = 0;
  ConquerTableId currentTableId_ = primary;
  std::array<Mem::SharedMemWrapper, 2> segment_;
  std::array<Header*, 2> header_{};
};

static_assert(sizeof(Conquer::Notification) == 12 && alignof(Conquer::Notification) == 4);
static_assert(offsetof(Conquer::Notification, slotId) == 8);
static_assert(offsetof(Conquer::NotificationTable, currentPos) == 8);
static_assert(offsetof(Conquer::Header, version) == 8);
static_assert(offsetof(Conquer::Header, ulmo) == 12);
static_assert(offsetof(Conquer::Header, minSeq) == 16);
static_assert(offsetof(Conquer::Header, numReaders) == 24);
static_assert(offsetof(Conquer::Header, currentTable) == 32);
static_assert(offsetof(Conquer::Header, corralStart) == 40);
static_assert(offsetof(Conquer::Header, corralEnd) == 48);
static_assert(offsetof(Conquer::Header, table) == 56);
static_assert(sizeof(Conquer::Header) == 72);

} // namespace Glarn
