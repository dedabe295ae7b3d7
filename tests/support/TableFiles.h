// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/ReaderKickSm.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Testing {

/// A table's file as another process sees it: mapped whole, at the length that it has now.
class MappedFile {
public:
  explicit MappedFile(std::filesystem::path const& path);
  MappedFile(MappedFile const&) = delete;
  MappedFile& operator=(MappedFile const&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {base_, size_}; }

  template <class T = std::uint32_t>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(static_cast<void*>(&value), at(offset, sizeof value), sizeof value);
    return value;
  }

  template <class T = std::uint32_t>
  void set(std::size_t offset, std::type_identity_t<T> const& value) {
    std::memcpy(at(offset, sizeof value), &value, sizeof value);
  }

  /// A structure of the file, in place.
  template <class T>
  T& overlay(std::size_t offset) {
    return *reinterpret_cast<T*>(at(offset, sizeof(T)));
  }

private:
  char* at(std::size_t offset, std::size_t length) const;

  std::size_t size_;
  char* base_;
};

/// The bytes of memory behind a file, or behind the files of a directory, holes left out.
std::uint64_t residentBytesOf(std::filesystem::path const& file);
std::uint64_t residentBytes(std::filesystem::path const& directory);

/// A table's notification queue, read from its files by their documented offsets.
struct QueueImage {
  struct Entry {
    std::uint64_t seq;
    std::uint32_t slot;
    bool operator==(Entry const&) const = default;
  };

  explicit QueueImage(std::filesystem::path const& directory);

  std::uint64_t minSeq;
  std::uint32_t numReaders;
  std::uint32_t generation;
  std::uint64_t corralStart;
  std::uint64_t corralEnd;
  std::uint32_t capacity;
  std::vector<Entry> entries;
};

/// A reader that tells the writer just what the test has it say. The writer must be in this
/// process.
class ScriptedReader final : private Mem::ReaderKickSm {
public:
  /// Returns once the writer counts it.
  ScriptedReader(Orvo::Platform::DebugHandler& handler, std::string const& tableName,
                 std::uint64_t sequence = 0);

  /// Returns once the writer has acted on the report.
  void report(std::uint64_t sequence);
  /// Asks to be woken when there is more than it has reported.
  void sleep();
  std::uint32_t kicks() const { return kicks_; }

private:
  void readerKicksCounterInc(std::uint32_t kicks) override { kicks_ += kicks; }
  std::uint64_t doProcessNotifications() override;
  void handleConnected() override {}
  void handleAck() override { acknowledged_ = true; }
  void handleEnabled() override {}

  std::uint64_t sequence_ = 0;
  std::uint32_t kicks_ = 0;
  bool acknowledged_ = false;
  bool walked_ = false;
};

} // namespace Testing
