// Shrinking gives memory back, and a reader that works from the old count can still touch what was
// given. On a file system with no room left, that touch would need a page that is not there.

#include "ReaderFixture.h"
#include <SharedMem/TailKeeper.h>
#include <support/Process.h>
#include <support/SmallFileSystem.h>
#include <support/TableFiles.h>
#include <support/TempDir.h>
#include <support/TestReader.h>
#include <support/TestWriter.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

namespace {

using namespace Testing;
namespace EventLoop = Orvo::Platform::EventLoop;

constexpr std::uint32_t records = 4000;
constexpr std::uint32_t kept = records - 1;

/// What a reader does while the writer shrinks the table under it and the file system fills.
using Exposure = std::function<void(TestReader& reader, std::function<void()> const& shrink)>;

/// Runs a body in a process of its own, over a small file system, so that a signal shows as the
/// process's end. False if the system lets no process mount a file system of its own.
bool inSmallFileSystem(std::filesystem::path const& directory,
                       std::function<void(SmallFileSystem& space)> const& body) {
  Process child([&](Channel const& parent) {
    SmallFileSystem space(directory, 4 << 20);
    parent.send(space.mounted() ? "mounted" : "refused");
    if (!space.mounted())
      return;
    Mem::baseDirectoryIs(directory);
    body(space);
  });
  if (child.receive() != "mounted")
    return false;
  EXPECT_EQ(child.wait(), 0) << "a signal ends a process with 128 and its number, here "
                             << 128 + SIGBUS;
  return true;
}

void expose(std::filesystem::path const& directory, SmallFileSystem& space,
            Exposure const& exposure) {
  Orvo::Platform::DebugHandler writerHandler("writer");
  Orvo::Platform::DebugHandler readerHandler("reader");
  TestWriter writer(writerHandler, "full", {.localMem = false, .maxSize = 1 << 20}, "");
  writer.initialize();
  for (std::uint32_t id = 0; id < records; ++id)
    writer.write(TestRecord({id, 0}, 1), true);
  std::uint64_t const held = residentBytes(directory / "full");
  TestReader reader(readerHandler, "full");
  ASSERT_TRUE(reader.initialize());

  exposure(reader, [&] {
    TestRecord removed;
    for (std::uint32_t id = 0; id < kept; ++id)
      writer.remove({id, 0}, removed);
    space.fill();
  });
  space.drain();
  ASSERT_LT(writer.capacity(), records / 8);
  bool found = false;
  EXPECT_EQ(reader.lookup({kept, 0}, found, nullptr), TestRecord({kept, 0}, 1));

  // Once no reader can be working from the old count, the memory goes back.
  EXPECT_GT(residentBytes(directory / "full"), held / 2);
  for (int period = 0; period < 2; ++period) {
    EventLoop::advanceTimers(Mem::TailKeeper::period);
    EventLoop::poll();
  }
  EXPECT_LT(residentBytes(directory / "full"), held / 4);
}

class FullFileSystem : public testing::TestWithParam<std::pair<char const*, Exposure>> {};

TEST_P(FullFileSystem, ShrinkingUnderAReaderNeverKillsIt) {
  TempDir const directory;
  if (!inSmallFileSystem(directory.path(), [&](SmallFileSystem& space) {
        expose(directory.path(), space, GetParam().second);
      }))
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

INSTANTIATE_TEST_SUITE_P(
    Glarn, FullFileSystem,
    testing::Values(std::pair<char const*, Exposure>("checkingTheAnchorOfAMovedRecord",
                                                     [](TestReader& reader,
                                                        std::function<void()> const& shrink) {
                                                       bool found = false;
                                                       reader.lookup({kept, 0}, found, nullptr);
                                                       shrink();
                                                       EXPECT_THROW(reader.validateVersionAnchor(),
                                                                    Mem::VersionMismatchException);
                                                     }),
                    std::pair<char const*, Exposure>(
                        "inTheMiddleOfAWalk",
                        [](TestReader& reader, std::function<void()> const& shrink) {
                          Orvo::Platform::DebugHandler& handler = reader.debugHandler();
                          Interruption const midWalk(handler, "next bucket", shrink);
                          std::uint32_t walked = 0;
                          TestRecord value;
                          Glarn::IterHint hint;
                          for (bool more = reader.first(value, hint); more; ++walked) {
                            TestKey const key = value.key();
                            more = reader.next(key, value, hint);
                          }
                          EXPECT_GE(walked, 1U);
                        })),
    [](auto const& info) { return info.param.first; });

TEST(FullFileSystem, AClaimedSizeThatCannotBeReservedMakesTheTableAnew) {
  TempDir const directory;
  bool const mounted = inSmallFileSystem(directory.path(), [&](SmallFileSystem&) {
    Orvo::Platform::DebugHandler handler("writer");
    Glarn::MapDescriptor const options{.localMem = false, .maxSize = 1 << 20};
    std::optional<TestWriter> writer(std::in_place, handler, "full", options, "");
    writer->initialize();
    writer->write(TestRecord({1, 0}, 1), true);
    SharedMem::UlmoId const before = writer->ulmoId();
    writer.reset();

    // Far more than the file system holds, and borne out by a file that is only longer.
    using Header = Glarn::SlotTable::Header;
    constexpr std::uint32_t claimed = 1 << 20;
    std::filesystem::path const slots = directory.path() / "full" / "slots";
    {
      MappedFile file(slots);
      file.set(offsetof(Header, mostSlots), claimed);
      file.set(offsetof(Header, numSlots) + 4, claimed);
    }
    std::filesystem::resize_file(slots, Glarn::SlotTable::fileSizeFor(80, claimed));
    writer.emplace(handler, "full", options, "");
    writer->initialize();
    EXPECT_NE(writer->ulmoId(), before);
    EXPECT_EQ(writer->members(), 0U);
  });
  if (!mounted)
    GTEST_SKIP() << "this system does not let a process mount a file system of its own";
}

} // namespace
