#pragma once

#include <Glarn/IterHint.h>
#include <Glarn/MapDescriptor.h>
#include <Glarn/Operations.h>
#include <Glarn/ReaderCounters.h>
#include <Glarn/RootPath.h>
#include <Glarn/WriterCounters.h>
#include <Orvo/Exception.h>
#include <SharedMem/UlmoFile.h>
#include <SharedMem/VersionAnchor.h>

#include <cstdint>
#include <string>

namespace Glarn {

/// A table object: the writer, reader, shadow or placeholder behind a map. The map calls it through
/// this interface alone, from one thread. What a kind of table does not override is refused, or
/// answers as an empty table would.
template <class K, class V>
class GlarnBase {
public:
  GlarnBase() = default;
  GlarnBase(GlarnBase const&) = delete;
  GlarnBase& operator=(GlarnBase const&) = delete;
  virtual ~GlarnBase() = default;

  /// Attaches or creates the table; false if that failed.
  virtual bool initialize() = 0;
  virtual void detach() = 0;
  virtual bool validate() { readOnly("validate"); }
  virtual bool validateFiles() { readOnly("validateFiles"); }
  /// Removes the table's files.
  virtual void cleanup() { readOnly("cleanup"); }

  /// Returns the stored value, good until the next change. A value already stored under the key
  /// stays unless `replace` is set.
  virtual V const* write(V const& /*value*/, bool /*replace*/) { readOnly("write"); }
  virtual bool remove(K const& /*key*/, V& /*removedValue*/) { readOnly("remove"); }

  /// The key's value, or the default value. The result may be `*valueBuffer`, if one is given, and
  /// is otherwise good until the next call on this object.
  virtual V const& lookup(K const& key, bool& found, V* valueBuffer) const = 0;

  /// Iteration in table order. `next` finds the record after `key`, whether or not the key is still
  /// in the table; `key` must not refer into `value`.
  virtual bool first(V& value, IterHint& hint) const = 0;
  virtual bool next(K const& key, V& value, IterHint& hint) const = 0;

  virtual std::uint32_t members() const = 0;
  virtual std::uint32_t minSize() const = 0;
  virtual std::uint32_t maxSize() const = 0;
  virtual std::uint32_t capacity() const = 0;
  virtual GlarnType type() const = 0;

  /// Hand out a value to fill in, which `directCommit` publishes: a fresh one for the key, or the
  /// stored one (null if there is none). No other change may come before the commit.
  virtual V* directWrite(K const& /*key*/) { readOnly("write"); }
  virtual V* directUpdate(K const& /*key*/) { readOnly("write"); }
  virtual void directCommit() { readOnly("write"); }

  /// A lookup in the writer's table, past any local copy.
  virtual V const& directLookup(K const& key, bool& found, V* valueBuffer) const {
    return lookup(key, found, valueBuffer);
  }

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

  /// Throws `Mem::VersionMismatchException` if the record read last has changed since.
  virtual void validateVersionAnchor() const { unimplemented("validateVersionAnchor"); }
  virtual Mem::CacheVersionAnchor getCacheVersionAnchor() const {
    unimplemented("getCacheVersionAnchor");
  }

protected:
  bool initialized_ = false;

private:
  [[noreturn]] static void readOnly(std::string_view operation) {
    Orvo::raise<Orvo::NoPermissionException>("{} to read-only Glarn table", operation);
  }
  [[noreturn]] static void unimplemented(std::string_view operation) {
    Orvo::raise<Orvo::UnimplementedException>("{}() not implemented", operation);
  }
};

} // namespace Glarn
