// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerWriter.h>
#include <Glarn/Reject.h>
#include <Glarn/SlotWriter.h>
#include <Glarn/WriterHashMap.h>
#include <Tumo/Local.h>

#include <cstdint>
#include <string>

namespace Glarn {

/// One check of a whole table: the headers, every chain, the free list and the notification queue,
/// each against the others. It writes to no file, and takes time in proportion to the table's size.
///
/// Every state that a writer leaves between operations passes. A writer that died inside one leaves
/// a table that either passes, and then holds the change whole or not at all, or fails.
class Validator : public Orvo::Debuggable {
public:
  /// `pendingSlot` is the slot of an open direct write of a new key, which is taken but on no
  /// chain.
  Validator(Orvo::Platform::DebugHandler& handler, RecordType const& type,
            SlotWriterTable const& slots, WriterHashMap const& hashMap, ConquerWriter& conquer,
            std::uint32_t pendingSlot);

  /// Logs why, if the table is unsound. Want of memory says nothing about the table, and is thrown.
  bool validate(SharedMem::UlmoId ulmo, std::string const& tableName);

private:
  bool doValidate(SharedMem::UlmoId ulmo);
  bool validateHeaders(SharedMem::UlmoId ulmo);
  bool walkOccupiedSlots();
  void markOccupied(std::uint32_t index);
  bool walkFreeSlots();
  bool checkFreeSlot(std::uint32_t index);
  bool walkNotifications();

  RecordType const& type_;
  SlotWriterTable const& slots_;
  WriterHashMap const& hashMap_;
  ConquerWriter& conquer_;
  std::uint32_t occupiedSlots_;
  std::uint32_t freeSlots_ = 0;
  Tumo::Local<bool> occupiedMarks_;
  Tumo::Local<bool> freeMarks_;
  Tumo::Local<bool> conquerMarks_; ///< The entries that are an occupied slot's position.
  std::string reason_;
  Reject const reject_{debugHandler(), reason_};
};

} // namespace Glarn
