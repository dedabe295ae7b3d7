// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/MapDescriptor.h>
#include <Glarn/ReaderCounters.h>
#include <Glarn/RootPath.h>
#include <Glarn/WriterCounters.h>
#include <Orvo/Exception.h>
#include <SharedMem/UlmoFile.h>
#include <SharedMem/VersionAnchor.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Glarn {

/// The part of a table object's interface, `GlarnBase`, that does not depend on its records.
class TableControl {
public:
  TableControl() = default;
  TableControl(TableControl const&) = delete;
  TableControl& operator=(TableControl const&) = delete;
  virtual ~TableControl() = default;

  /// Attaches or creates the table; false if that failed.
  virtual bool initialize() = 0;
  virtual void detach() = 0;
  /// The map is done with this object, which must never call it or its callbacks again.
  virtual void disown() {}
  virtual bool validate() { readOnly("validate"); }
  virtual bool validateFiles() { readOnly("validateFiles"); }
  /// Removes the table's files.
  virtual void cleanup() { readOnly("cleanup"); }

  virtual std::uint32_t members() const = 0;
  virtual std::uint32_t minSize() const = 0;
  virtual std::uint32_t maxSize() const = 0;
  virtual std::uint32_t capacity() const = 0;
  virtual GlarnType type() const = 0;

  virtual Writer::Counters writerCounters() const { unimplemented("writerCounters"); }
  virtual ReaderCounters readerCounters() const { unimplemented("readerCounters"); }

  virtual void notifying(bool /*on*/) {}
  virtual void yieldTimeIs(double /*seconds*/) {}
  virtual void sampleIs(std::uint32_t /*count*/) {}

  /// The last notification written, or applied.
  virtual std::uint64_t sequence() const { return 0; }
  virtual bool clientQuiesced(std::string const& /*clientName*/) const {
    unimplemented("clientQuiesced");
  }
  virtual bool quiesced() const { return false; }

  virtual RootPath rootPath() const = 0;
  virtual std::string glarnName() const = 0;
  virtual std::uint32_t mountStatus() const = 0;
  virtual SharedMem::UlmoId ulmoId() const { return 0; }
  /// Whether a reader's or shadow's files are still those in the table's directory.
  virtual bool filesInPlace() const { return false; }

  /// Throws `Mem::VersionMismatchException` if the record read last has changed since.
  virtual void validateVersionAnchor() const { unimplemented("validateVersionAnchor"); }
  virtual Mem::CacheVersionAnchor getCacheVersionAnchor() const {
    unimplemented("getCacheVersionAnchor");
  }

protected:
  [[noreturn]] static void readOnly(std::string_view operation) {
    Orvo::raise<Orvo::NoPermissionException>("{} to read-only Glarn table", operation);
  }

  bool initialized_ = false;

private:
  [[noreturn]] static void unimplemented(std::string_view operation) {
    Orvo::raise<Orvo::UnimplementedException>("{}() not implemented", operation);
  }
};

} // namespace Glarn
