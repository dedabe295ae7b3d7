// SPDX-License-Identifier: Apache-2.0
#include <Mem/Atomics.h>
#include <Mem/Local.h>
#include <Mem/Shared.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/SystemCallFilter.h>
#include <support/TableDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include <sys/stat.h>

namespace {

using Mem::Mode;

// A whole number of pages at the usual page sizes, so that the blocks a file holds can be compared
// with it exactly.
constexpr std::uint32_t megabyte = 1 << 20;

// The span fits only the present base and size. A resize may move or shrink the region, so the
// tests ask for a new span each time.
std::span<char> bytes(Mem::Local const& region) {
  return {static_cast<char*>(region.base()), region.size()};
}

bool allAre(std::span<char const> range, char value) {
  return std::ranges::all_of(range, [&](char c) { return c == value; });
}

// The parameter chooses the source of the memory, true for the heap and false for an anonymous
// mapping. It is set before the first attach, and each test runs once for either.
class LocalRegion : public testing::TestWithParam<bool> {
protected:
  LocalRegion() { region.useHeapIs(GetParam()); }
  Mem::Local region{Orvo::defaultDebugHandler()};
};

INSTANTIATE_TEST_SUITE_P(AnonymousAndHeap, LocalRegion, testing::Bool());

TEST_P(LocalRegion, KeepsItsContentsAndAddsZeroes) {
  ASSERT_TRUE(region.attach(10'000));
  std::ranges::fill(bytes(region), 'x');
  // Bytes 100 to 9,999 held 'x' before this, so the growth that follows must clear them rather
  // than bring the old contents back.
  ASSERT_TRUE(region.resize(100));
  ASSERT_TRUE(region.resize(megabyte));
  EXPECT_TRUE(allAre(bytes(region).first(100), 'x'));
  EXPECT_TRUE(allAre(bytes(region).subspan(100), 0));
  EXPECT_EQ(region.getFilename(), GetParam() ? Mem::Local::HEAP : Mem::Local::ANONYMOUS);
  // Zero releases the region. The null result looks like that of a failed resize, but after a
  // failure the old base stays, and here it is gone.
  EXPECT_FALSE(region.resize(0));
  EXPECT_FALSE(region.base());
}

TEST_P(LocalRegion, GrowsGeometrically) {
  Testing::FailingMemory const memory(20);
  // These are 262,144 resizes with only 20 grants of memory. Doubling from 4 bytes reaches a
  // megabyte in 18 steps, while growth by a fixed step would soon run out.
  for (std::uint32_t size = 4; size <= megabyte; size += 4)
    ASSERT_TRUE(region.resize(size));
}

TEST_P(LocalRegion, SurvivesAFailedResize) {
  void* const base = region.attach(100);
  // Made after attach, so that only the resize meets the failure.
  Testing::FailingMemory const memory;
  EXPECT_FALSE(region.resize(megabyte));
  EXPECT_EQ(region.base(), base);
  EXPECT_EQ(region.size(), 100);
  EXPECT_NE(region.errorText().find(std::strerror(ENOMEM)), std::string::npos);
}

TEST_P(LocalRegion, HeapCheckFindsAnOverrun) {
  Testing::LogCapture const log;
  region.enableHeapCheck();
  region.attach(100);
  auto* const base = static_cast<char*>(region.resize(200));
  EXPECT_TRUE(allAre(bytes(region), 0));
  // Byte 200 is the first past the end. The stray value is zero, which a fresh region holds
  // anyway, so a check that expected zeroes there would miss it. The write itself goes unnoticed
  // until the next resize looks.
  base[200] = 0;
  EXPECT_THROW(region.resize(300), Orvo::AssertException);
}

class SharedRegion : public testing::Test {
protected:
  // Counts the memory behind the file, not its length: st_blocks is in units of 512 bytes whatever
  // the file system, and holes add nothing to it.
  std::int64_t memoryHeld() const {
    struct stat status{};
    ::stat(writer.getFilename().c_str(), &status);
    return status.st_blocks * 512;
  }

  // Declared first, so the directory exists before the two regions are made and goes only after
  // they have let go of their files.
  Testing::TableDir dir;
  Orvo::Platform::DebugHandler& handler = Orvo::defaultDebugHandler();
  Mem::Shared writer{handler, {handler, "a/table", true}, "file"};
  Mem::Shared reader{handler, {handler, "a/table", false}, "file"};
};

TEST_F(SharedRegion, ShrinkingFreesMemoryButNotUnderAReader) {
  ASSERT_TRUE(writer.attach(100, Mode::readWrite));
  ASSERT_TRUE(writer.resize(megabyte));
  EXPECT_EQ(memoryHeld(), megabyte);
  std::ranges::fill(bytes(writer), 'x');
  ASSERT_TRUE(reader.attach(megabyte, Mode::readOnly));

  // The reader still maps the whole megabyte, and cutting the file short would turn its next
  // access past the end into a SIGBUS. So the length stays, and only the pages after the first are
  // given back.
  ASSERT_TRUE(writer.resize(100));
  EXPECT_EQ(memoryHeld(), Mem::pageSize_);
  EXPECT_EQ(reader.fileSize(), megabyte);
  EXPECT_TRUE(allAre(bytes(reader).first(100), 'x'));

  ASSERT_TRUE(writer.resize(megabyte / 2));
  EXPECT_EQ(memoryHeld(), megabyte / 2);
  // The kept page needs clearing by hand: its bytes from 100 on held 'x' and were not freed. The
  // freed pages read as zeroes by themselves, even in the half that was not reserved again.
  EXPECT_TRUE(allAre(bytes(reader).subspan(100), 0));
}

TEST_F(SharedRegion, AttachingToPartOfAFileDiscardsNothing) {
  ASSERT_TRUE(writer.attach(megabyte, Mode::readWrite));
  std::ranges::fill(bytes(writer), 'x');
  // Unlike resize(100), an attach to the first 100 bytes says nothing about the rest, which
  // another user of the file may still need.
  ASSERT_TRUE(writer.attach(100, Mode::readWrite));
  ASSERT_TRUE(writer.resize(megabyte));
  EXPECT_TRUE(allAre(bytes(writer), 'x'));
}

TEST_F(SharedRegion, ReaderNeitherMakesNorOverrunsAFile) {
  EXPECT_FALSE(reader.attach(100, Mode::readOnly));
  EXPECT_EQ(reader.memSize(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ASSERT_TRUE(writer.attach(100, Mode::readWrite));
  void* const base = reader.attach(100, Mode::readOnly);
  EXPECT_FALSE(reader.resize(megabyte));
  EXPECT_EQ(reader.base(), base);

  // This takes away only the name. The reader's mapping keeps the file's memory until it detaches.
  writer.removeFile();
  EXPECT_EQ(reader.memSize(), 100);
  reader.detach();
  EXPECT_EQ(reader.memSize(), 0);
}

TEST_F(SharedRegion, SurvivesEachFailureOfAResize) {
  void* const base = writer.attach(100, Mode::readWrite);
  // With 0 the first request for memory fails, with 1 the second, after one step has already
  // succeeded and has to leave the region as it was.
  for (int const granted : {0, 1}) {
    Testing::FailingMemory const memory(granted);
    EXPECT_FALSE(writer.resize(megabyte));
    EXPECT_EQ(writer.base(), base);
    EXPECT_EQ(writer.size(), 100);
  }
  EXPECT_TRUE(writer.resize(megabyte));
}

// The filter plays an older kernel and a process with a fast timer.
TEST_F(SharedRegion, GrowsEvenIfEveryLongReservationIsInterrupted) {
  // A filter cannot be taken off a process again, so it is installed in a child.
  Testing::Process child([&](Testing::Channel const& parent) {
    // Argument 3 of fallocate is the length. A request for more than 104,857 bytes fails with
    // EINTR however often it is repeated, so a megabyte has to be reserved in at least 11 shorter
    // pieces. Every other call passes.
    std::array<sock_filter, 6> rules{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, megabyte / 10, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINTR),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    parent.send(Testing::filterSystemCalls(rules) ? "filtered" : "refused");
    ASSERT_TRUE(writer.attach(megabyte, Mode::readWrite));
    EXPECT_EQ(memoryHeld(), megabyte);
  });
  if (child.receive() != "filtered")
    GTEST_SKIP() << "this system cannot filter system calls";
  EXPECT_EQ(child.wait(), 0);
}

TEST(Pages, SizesPast32BitsAreRefused) {
  EXPECT_EQ(Mem::roundUpToWholePage(Mem::pageSize_ + 1), 2 * Mem::pageSize_);
  // The product is 2^32 - 1, the largest that fits. The next line's 65536 * 65536 is 2^32, the
  // first that does not.
  EXPECT_EQ(Mem::multiplyOverflowCheck(65535, 65537), 0xFFFFFFFF);
  EXPECT_THROW(Mem::multiplyOverflowCheck(65536, 65536), Orvo::MemoryResourceException);
  EXPECT_THROW(Mem::roundUpToWholePage(0xFFFFFFFF), Orvo::MemoryResourceException);
}

TEST(Atomics, CopiesExactlyTheRecordAtEitherAlignment) {
  using Record = std::array<std::uint32_t, 5>;
  Record const record{1, 2, 3, 4, 5};
  // A record takes 20 bytes, so the second starts at offset 20, which is 4 past a multiple of 8,
  // and the last member at 40. A copy rounded up to whole 8-byte words would write 24 bytes and
  // spill into the neighbour.
  struct alignas(8) {
    Record aligned{};
    Record unaligned{};
    std::uint32_t after = 0;
  } shared;

  Mem::Atomics::storeRecord(shared.aligned, record);
  EXPECT_EQ(shared.unaligned, Record{});
  Mem::Atomics::storeRecord(shared.unaligned, record);
  EXPECT_EQ(shared.after, 0);
  for (Record const* const source : {&shared.aligned, &shared.unaligned}) {
    Record copy{};
    Mem::Atomics::loadRecord(copy, *source);
    EXPECT_EQ(copy, record);
  }
}

} // namespace
