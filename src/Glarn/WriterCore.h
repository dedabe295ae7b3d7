// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerWriter.h>
#include <Glarn/MapDescriptor.h>
#include <Glarn/RecordType.h>
#include <Glarn/RootPath.h>
#include <Glarn/SlotWriter.h>
#include <Glarn/WriterCounters.h>
#include <Glarn/WriterHashMap.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Glarn {

/// All of a table's writer that does not depend on the record type: its files and their restart
/// generation, and the order of the stores that make up each change.
///
/// Each change first gets all the memory it needs, so it happens whole and queued, or throws
/// `Orvo::MemoryResourceException` with nothing changed. A shrink that follows a change and finds
/// no memory is put off, and so is whatever is set up ahead of a growth. A writer that is short of
/// memory logs it once when that starts, and once when it ends.
class WriterCore final : public Orvo::Debuggable, private GlarnShrinker {
public:
  using Place = WriterHashMap::Place;

  WriterCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
             MapDescriptor const& options, RecordType const& type, std::string classType);
  WriterCore(WriterCore const&) = delete;
  WriterCore& operator=(WriterCore const&) = delete;
  ~WriterCore();

  void initialize();
  void detach();
  /// Both find out whether the files are still sound and in their place. Once either has found
  /// that they are not, every change raises `Orvo::CorruptionDetectedException`, until `detach`
  /// and `initialize` have made the table anew under a new generation, for readers to mount.
  bool validate();
  bool validateFiles();
  void cleanup();

  bool localMem() const { return localMem_; }
  RootPath const& rootPath() const { return rootPath_; }
  SharedMem::UlmoId ulmoId() const { return ulmoId_; }
  SlotWriterTable const& slots() const { return slots_; }
  WriterHashMap const& hashMap() const { return hashMap_; }
  ConquerWriter const& conquer() const { return conquer_; }
  std::uint64_t sequence() const { return counters_.lastSequence; }
  Writer::Counters counters() const;

  /// Throws `Orvo::NoPermissionException` in a forked child, which would be a second writer, and
  /// `Orvo::CorruptionDetectedException` for files that have been found unsound.
  void checkOwnership() const {
    if (conquer_.inherited()) [[unlikely]]
      notOwner();
    if (unsound_) [[unlikely]]
      refuseUnsound();
  }

  /// Starts to fetch what a change of the slot will touch besides the slot.
  [[gnu::always_inline]] void prefetchChangeOf(std::uint32_t slot) const {
    conquer_.prefetchFor(slot);
  }

  /// An update: the caller stores the new value in the slot that `beginUpdate` returns.
  Slot& beginUpdate(Place const& place);
  void endUpdate(std::uint32_t index);

  /// An insertion: the caller stores the value in the slot that `beginInsert` returns, and which it
  /// also leaves in `place`.
  std::uint32_t beginInsert(Place& place);
  void endInsert(SlotLink& previous, std::uint32_t index);

  /// Returns the slot that the key had. The caller follows it with `giveBackMemory`.
  std::uint32_t remove(Place const& place);
  void giveBackMemory();

  /// A direct operation is an update or an insertion that stays open between two calls. The caller
  /// builds the value in the slot that `beginDirect` returns.
  Slot& beginDirect(Place& place);
  void commitDirect();
  std::uint32_t directSlot() const { return directSlot_; }

  /// Runs a change, and keeps the log of a want of memory that it meets to one line at each end.
  template <class Change>
  auto change(Change const& body) {
    try {
      auto result = body();
      if (shortOfMemory_) [[unlikely]]
        mayHaveMemoryAgain();
      return result;
    } catch (Orvo::MemoryResourceException const& error) {
      shortOfMemory(error);
      throw;
    }
  }

  /// Fails the assertion for a change that was asked for while a direct operation is open.
  [[noreturn]] void unbalanced(std::string_view operation, std::string_view attempt) const;

private:
  void attach();
  bool attachFiles(bool announced);
  void formatFiles();
  void release();
  [[noreturn]] void notOwner() const;
  [[noreturn]] void refuseUnsound() const;
  [[noreturn, gnu::cold]] void cannotWatchReads() const;

  void makeRoom(Place& place);
  void prepare(auto const& batch, auto const& giveUp);
  void shortOfMemory(Orvo::MemoryResourceException const& error);
  void mayHaveMemoryAgain();
  std::uint64_t memoryMark() const;

  void shrinkAfterChange();
  void shrink() override;
  void shrinkSparse();
  void doMaybeShrinkSlots(std::uint32_t threshold);
  void moveSlotsAhead();
  void moveSlotsBelow(std::uint32_t target);
  void inCorral(auto const& moves, auto const& undo);
  void prefetchMove(std::uint32_t from) const;
  void moveSlot(std::uint32_t from);

  bool localMem_;
  RootPath rootPath_;
  RecordType const& type_;
  SharedMem::UlmoId ulmoId_ = 0;
  Writer::Counters counters_;
  Grace::Tails tails_;
  SlotWriterTable slots_;
  WriterHashMap hashMap_;
  ConquerWriter conquer_;

  std::uint32_t directSlot_ = noSlot;
  SlotLink* directPrev_ = nullptr; ///< Set only for a new key: the link that its slot will follow.
  bool shrinkDeferred_ = false;    ///< A shrink is waiting for the direct operation's commit.
  bool unsound_ = false;
  bool shortOfMemory_ = false;
  std::uint64_t markWhenShort_ = 0; ///< The `memoryMark` of the last request that was refused.
};

} // namespace Glarn
