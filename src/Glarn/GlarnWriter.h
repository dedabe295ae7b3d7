// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnBase.h>
#include <Glarn/TableFullException.h>
#include <Glarn/WriterCore.h>

#include <cstdint>
#include <string>

namespace Glarn {

/// The one writer of a table. Any number of readers in other processes read its files without
/// locks, and it never waits for them. With `localMem` the same table lives in this process alone.
///
/// The files outlive the writer. The next one keeps them if they are sound, and otherwise makes an
/// empty table under a new restart generation. A second writer of a live table is refused.
///
/// A shared table stays with the process that initialised its writer. A forked child may destroy or
/// detach its copy, to no effect on the table, and is refused every change.
///
/// A change that throws `TableFullException` or `Orvo::MemoryResourceException` leaves the table
/// usable, and has not happened. While the table is not being resized, a change allocates nothing
/// and calls the system only to wake a reader.
template <class K, class V>
class GlarnWriter : public GlarnBase<K, V>, public Orvo::Debuggable {
public:
  /// `classType` names the table's owner in the slot file.
  GlarnWriter(Orvo::Platform::DebugHandler& handler, std::string const& name,
              MapDescriptor const& options, std::string classType)
      : Debuggable(handler),
        core_(handler, name, options, RecordType::of<K, V>(), std::move(classType)) {}

  /// Returns true; a failure is an exception, and leaves the writer detached.
  bool initialize() override;
  void detach() override;
  /// Whether the files are sound, and still in their place; the marker of a reader's complaint is
  /// removed. A table found unsound refuses every change with `Orvo::CorruptionDetectedException`
  /// until `detach` and `initialize` have made it anew under a new generation.
  bool validate() override { return core_.validate(); }
  bool validateFiles() override;
  void cleanup() override { core_.cleanup(); }

  V const* write(V const& value, bool replace) override;
  bool remove(K const& key, V& removedValue) override;
  V* directWrite(K const& key) override;
  V* directUpdate(K const& key) override;
  void directCommit() override {
    core_.change([&] {
      core_.commitDirect();
      return true;
    });
  }

  /// A value that is found is returned in place, and the buffer is left alone.
  V const& lookup(K const& key, bool& found, V* valueBuffer) const override;
  bool first(V& value, IterHint& hint) const override {
    return copyOut(core_.hashMap().first(0, hint), value);
  }
  bool next(K const& key, V& value, IterHint& hint) const override {
    return copyOut(core_.hashMap().next(&key, hint), value);
  }

  /// A damaged count cannot claim more members than there are slots.
  std::uint32_t members() const override {
    return std::min(core_.slots().occupied(), core_.slots().capacity());
  }
  std::uint32_t minSize() const override { return core_.slots().minSlots(); }
  std::uint32_t maxSize() const override { return core_.slots().maxSlots(); }
  std::uint32_t capacity() const override { return core_.slots().capacity(); }
  GlarnType type() const override { return GlarnType::writer; }

  Writer::Counters writerCounters() const override { return core_.counters(); }
  std::uint64_t sequence() const override { return core_.sequence(); }
  bool quiesced() const override { return core_.conquer().quiesced(); }
  bool clientQuiesced(std::string const& clientName) const override {
    return !clientName.empty() && core_.conquer().clientQuiesced(clientName);
  }

  RootPath rootPath() const override { return core_.rootPath(); }
  std::string glarnName() const override { return core_.rootPath().glarnName(); }
  std::uint32_t mountStatus() const override;
  SharedMem::UlmoId ulmoId() const override { return core_.ulmoId(); }

private:
  using Ops = Glarn::Ops<K, V>;
  using Place = WriterCore::Place;

  /// Without the attribute g++ takes the hint for a call without effect, and drops it.
  Place find(K const& key) const {
    return core_.hashMap().template find<K, V>(
        key, [this](std::uint32_t slot)
                 __attribute__((always_inline)) { core_.prefetchChangeOf(slot); });
  }

  /// No change may come between the two halves of a direct operation.
  template <class Subject>
  void checkMayChange(char const* operation, char const* attempt, Subject const& subject) const {
    core_.checkOwnership();
    if (core_.directSlot() != noSlot) [[unlikely]]
      core_.unbalanced(operation, fmt::format(" when {}:{}", attempt, subject));
  }

  static bool copyOut(Slot const* slot, V& value) {
    if (slot)
      value = slot->value<V>();
    return slot != nullptr;
  }

  WriterCore core_;
};

/// The small local table that a map holds until it is set up.
template <class K, class V>
class GlarnTemporary final : public GlarnWriter<K, V> {
public:
  GlarnTemporary(Orvo::Platform::DebugHandler& handler, std::string const& name)
      : GlarnWriter<K, V>(handler, name, {.localMem = true, .maxSize = 100}, "") {}
};

template <class K, class V>
bool GlarnWriter<K, V>::initialize() {
  if (!this->initialized_) {
    core_.initialize();
    this->initialized_ = true;
  }
  return true;
}

template <class K, class V>
void GlarnWriter<K, V>::detach() {
  core_.detach();
  this->initialized_ = false;
}

template <class K, class V>
bool GlarnWriter<K, V>::validateFiles() {
  return core_.validateFiles();
}

template <class K, class V>
std::uint32_t GlarnWriter<K, V>::mountStatus() const {
  std::uint32_t const status = this->initialized_ && !core_.localMem();
  ORVO_TRACE(5, "GlarnWriter::mountStatus: {}", status);
  return status;
}

/// The value may lie in the table. Its key is then there too, so that the write is an update, which
/// has read the value before anything in the table moves or changes.
template <class K, class V>
V const* GlarnWriter<K, V>::write(V const& value, bool replace) {
  checkMayChange("write", "writing value", value);
  return core_.change([&] {
    K const& key = Ops::key(value);
    Place place = find(key);

    if (place.slot) {
      ORVO_TRACE(9, "GlarnWriter::write() existing {} bucket:{} slot:{} next:{}", key, place.bucket,
                 place.previous->next, place.current->index());
      if (replace) {
        core_.beginUpdate(place).storeValue(value);
        core_.endUpdate(place.previous->next);
      }
    } else {
      std::uint32_t const index = core_.beginInsert(place);
      ORVO_TRACE(9, "GlarnWriter::write() new {} bucket:{} slot:{} next:{}", key, place.bucket,
                 index, place.current->index());
      place.slot->beginWrite();
      place.slot->storeValue(value);
      core_.endInsert(*place.previous, index);
    }
    return &place.slot->value<V>();
  });
}

template <class K, class V>
bool GlarnWriter<K, V>::remove(K const& key, V& removedValue) {
  checkMayChange("remove", "removing key", key);
  return core_.change([&] {
    Place const place = find(key);
    if (!copyOut(place.slot, removedValue)) {
      ORVO_TRACE(9, "GlarnWriter::remove() {} bucket:{} not found", key, place.bucket);
      return false;
    }
    std::uint32_t const index = core_.remove(place);
    ORVO_TRACE(9, "GlarnWriter::remove() {} bucket:{} slot:{}", key, place.bucket, index);
    core_.giveBackMemory();
    return true;
  });
}

template <class K, class V>
V* GlarnWriter<K, V>::directWrite(K const& key) {
  checkMayChange("directWrite", "modifying key", key);
  return core_.change([&] {
    Place place = find(key);
    bool const existing = place.slot != nullptr;
    Slot& buffer = core_.beginDirect(place);
    buffer.storeValue(V(key));
    ORVO_TRACE(9, "GlarnWriter::directWrite()  {} {} bucket:{} slot:{} next:{}",
               existing ? "existing" : "new", key, place.bucket, core_.directSlot(),
               place.previous->index());
    return &buffer.value<V>();
  });
}

template <class K, class V>
V* GlarnWriter<K, V>::directUpdate(K const& key) {
  checkMayChange("directUpdate", "modifying key", key);
  return core_.change([&]() -> V* {
    Place place = find(key);
    if (!place.slot)
      return nullptr;
    Slot& buffer = core_.beginDirect(place);
    buffer.storeValue(place.slot->value<V>());
    return &buffer.value<V>();
  });
}

template <class K, class V>
V const& GlarnWriter<K, V>::lookup(K const& key, bool& found, V* valueBuffer) const {
  found = false;
  if (V const* const value = core_.hashMap().template lookup<K, V>(key)) {
    found = true;
    return *value;
  }
  if (valueBuffer)
    *valueBuffer = Ops::defaultValue();
  return Ops::defaultValue();
}

} // namespace Glarn
