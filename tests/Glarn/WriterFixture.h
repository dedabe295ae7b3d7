// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <support/TableDir.h>
#include <support/TableFiles.h>
#include <support/TestWriter.h>

#include <gmock/gmock.h>

#include <optional>

namespace Testing {

/// Matches a call that throws an `Error` whose text holds `piece`.
template <class Error>
auto ThrowsWith(std::string const& piece) {
  return testing::ThrowsMessage<Error>(testing::HasSubstr(piece));
}

/// One shared table of test records, with its writer.
class WriterFixture : public testing::Test {
protected:
  static constexpr char const* name = "table";
  static constexpr std::uint32_t none = 0xFFFFFFFF;

  /// Offsets in the slot file.
  static constexpr std::size_t slotAt(std::size_t index) { return 264 + 80 * index; }
  static constexpr std::size_t nextAt(std::size_t index) { return slotAt(index) + 4; }
  static constexpr std::size_t stateAt(std::size_t index) { return slotAt(index) + 8; }

  /// Starts a writer in place of the present one.
  void open() {
    writer.emplace(handler, name, options, "Owner");
    writer->initialize();
  }

  std::filesystem::path directory() const { return dir.path() / name; }
  MappedFile file(char const* fileName) const { return MappedFile(directory() / fileName); }
  QueueImage queue() const { return QueueImage(directory()); }
  Glarn::Writer::Counters counters() const { return writer->writerCounters(); }

  void put(TestKey const& key, std::uint32_t generation = 1) {
    writer->write(TestRecord(key, generation), true);
  }
  bool erase(TestKey const& key) {
    TestRecord removed;
    return writer->remove(key, removed);
  }
  /// In a new table, key n of these gets slot n.
  void putRange(std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t id = begin; id < end; ++id)
      put(id);
  }
  void eraseRange(std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t id = begin; id < end; ++id)
      erase(id);
  }

  std::optional<TestRecord> get(TestKey const& key) const {
    bool found = false;
    TestRecord const& record = writer->lookup(key, found, nullptr);
    return found ? std::optional(record) : std::nullopt;
  }

  TableDir dir;
  Orvo::Platform::DebugHandler handler{"WriterTest"};
  Glarn::MapDescriptor options{.localMem = false, .maxSize = 1024};
  std::optional<TestWriter> writer;
};

} // namespace Testing
