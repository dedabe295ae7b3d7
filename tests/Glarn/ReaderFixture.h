// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerTable.h>
#include <support/LogCapture.h>
#include <support/TableDir.h>
#include <support/TableFiles.h>
#include <support/TestReader.h>
#include <support/TestWriter.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace Testing {

/// A table's files opened for writing behind its writer's back, at the sizes that they have now.
class OpenFiles {
public:
  explicit OpenFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // Maps a file on first use and returns the same mapping from then on. References stay valid as
  // more files are added, since a std::map does not move its elements.
  MappedFile& file(std::string const& name) {
    return files_.try_emplace(name, directory_ / name).first->second;
  }

  Glarn::SlotTable::Header& slots() { return at<Glarn::SlotTable::Header>("slots", 0); }
  Glarn::Slot& lookaside() { return at<Glarn::Slot>("slots", sizeof(Glarn::SlotTable::Header)); }
  // The size of a file with index slots is also the offset of slot number index, as numbering
  // starts at 0. The slot size comes from the mapped header, so a test that edits it there also
  // moves what this returns.
  Glarn::Slot& slot(std::uint32_t index) {
    return at<Glarn::Slot>("slots", Glarn::SlotTable::fileSizeFor(slots().slotSize, index));
  }

  Glarn::BucketTable::Header& buckets() { return at<Glarn::BucketTable::Header>("buckets", 0); }
  // Uses the same rule as slot(): a file with this many buckets ends where the bucket of that
  // number begins.
  Glarn::SlotLink& head(std::uint32_t bucket) {
    return at<Glarn::SlotLink>("buckets", Glarn::BucketTable::fileSizeFor(bucket));
  }

  Glarn::Conquer::Header& conquer(int number = 1) {
    return at<Glarn::Conquer::Header>(fmt::format("conquer.{}", number), 0);
  }

private:
  template <class T>
  T& at(std::string const& name, std::size_t offset) {
    return file(name).overlay<T>(offset);
  }

  std::filesystem::path directory_;
  std::map<std::string, MappedFile> files_;
};

/// Runs an action in the middle of an operation: when that first logs a line with the given text.
class Interruption {
public:
  Interruption(Orvo::Platform::DebugHandler& handler, std::string text,
               std::function<void()> action)
      : handler_(handler), action_(std::move(action)) {
    // The awaited line may be of a level that is normally off, so all are switched on until it
    // appears.
    handler.levelMaskIs(Orvo::Platform::allLevels);
    previous_ = Orvo::Platform::logSinkIs([this, text](Orvo::Platform::LogRecord const& line) {
      if (action_ && line.text.find(text) != std::string_view::npos) {
        handler_.levelMaskIs(Orvo::Platform::defaultLevelMask);
        // Empties action_ before running it, so that lines logged by the action itself cannot
        // start it again. The destructor takes a non-empty action_ as the sign that the line never
        // came.
        std::exchange(action_, nullptr)();
      }
    });
  }
  // The log sink holds a pointer to this object, so a copy or an assignment would not be known to
  // it.
  Interruption(Interruption const&) = delete;
  Interruption& operator=(Interruption const&) = delete;
  ~Interruption() {
    // Puts back the sink that was found on construction, so nested interruptions have to end in
    // reverse order.
    Orvo::Platform::logSinkIs(previous_);
    EXPECT_FALSE(action_) << "the line was never logged";
  }

private:
  Orvo::Platform::DebugHandler& handler_;
  std::function<void()> action_;
  Orvo::Platform::LogSink previous_;
};

inline Glarn::MapDescriptor const sharedWriterOptions{.localMem = false, .maxSize = 1 << 20};

/// A writer in this process, and a reader that is attached to its empty table.
struct ReaderRig {
  // The writer goes first, because the reader attaches to the files that it makes.
  ReaderRig() {
    writer.initialize();
    EXPECT_TRUE(reader.initialize());
  }

  void write(TestKey const& key, std::uint32_t generation = 1) {
    writer.write(TestRecord(key, generation), true);
  }
  void remove(TestKey const& key) {
    TestRecord removed;
    writer.remove(key, removed);
  }
  // Writes from up to but not including to: 0 and 3 give the keys 0, 1 and 2, and equal bounds
  // give none.
  void writeRange(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t id = from; id < to; ++id)
      write(id);
  }
  void removeRange(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t id = from; id < to; ++id)
      remove(id);
  }

  /// Restarts the writer on files that it cannot keep.
  void makeTableAnew() {
    // The reader is not told. It keeps its mapping of the deleted slots file, which stays
    // readable, until it finds out by itself.
    writer.detach();
    std::filesystem::remove(root.path() + "/slots");
    writer.initialize();
  }

  // Each call returns a new object with no file mapped yet, so it suits a table that has grown or
  // been replaced since the last one.
  OpenFiles openFiles() const { return OpenFiles(root.path()); }
  std::optional<std::string> marker() const { return root.readFile(Mem::corruptionFileName); }

  // Declared first and so destroyed last, after the writer and the reader that work in it. The
  // handler likewise precedes the members that are given it.
  TableDir directory;
  Orvo::Platform::DebugHandler handler{"reader"};
  Glarn::RootPath root{handler, "table", false};
  TestWriter writer{handler, "table", sharedWriterOptions, ""};
  TestReader reader{handler, "table"};
};

} // namespace Testing
