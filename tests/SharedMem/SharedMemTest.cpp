// SPDX-License-Identifier: Apache-2.0
#include <SharedMem/SharedMemWrapper.h>
#include <SharedMem/UlmoFile.h>
#include <SharedMem/VersionAnchor.h>
#include <SharedMem/VersionedRef.h>
#include <support/LogCapture.h>
#include <support/TableDir.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Checks the building blocks of shared tables: versioned references, anchors that notice a changed
// version word, memory regions that live in a file or on the heap, and the small ulmo file. Tests
// that touch the disk create a TableDir first and then a root path named "table", which the code
// under test gets together with this handler.
Orvo::Platform::DebugHandler& handler() { return Orvo::defaultDebugHandler(); }

TEST(VersionedRef, VersionIsTheLowHalfAndWraps) {
  Mem::VersionedRef pair{0xFFFFFFFE, 1};
  // The second argument is added to the version, modulo 2^32: 0xFFFFFFFE + 28 gives 26, with no
  // carry into the reference in the high half.
  pair.setRefAtomic(26, 28);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(pair.loadAtomic()), 0x1A'0000001A);
  std::ostringstream out;
  out << std::hex << pair << " " << 26;
  // The reference and the version use different bases, and the inserter leaves the stream in
  // decimal although std::hex was set before it.
  EXPECT_EQ(out.str(), "1a:26 26");
}

TEST(VersionAnchor, FollowsItsWordUntilItChangesOrGoes) {
  Testing::LogCapture const log;
  Mem::VersionAnchor anchor;
  std::uint32_t const first[] = {0, 7};
  anchor.rebase(first, 0);
  EXPECT_THROW(anchor.validate(), Orvo::AssertException);

  anchor = {first, &first[1], 7};
  std::uint32_t moved[] = {0, 7};
  // The anchor keeps the word's offset from its base, so it now watches moved[1].
  anchor.rebase(moved, sizeof moved);
  EXPECT_NO_THROW(anchor.validate());
  moved[1] = 8;
  EXPECT_THROW(anchor.validate(), Mem::VersionMismatchException);

  anchor.rebase(first, sizeof first[0]);
  // The smaller size before this cut the word off. Covering it again does not revive the anchor,
  // although first[1] still holds 7.
  anchor.rebase(first, sizeof first);
  EXPECT_THROW(anchor.validate(), Mem::VersionMismatchException);
}

TEST(SharedMemWrapper, IsAFileUnlessLocal) {
  Testing::TableDir const dir;
  Mem::RootPath const root(handler(), "table", true);
  // The local pass comes first, since both passes inspect the same directory and a file from the
  // other would spoil its check.
  for (bool const local : {true, false}) {
    Mem::SharedMemWrapper region(handler(), root, "slots", local);
    region.useHeapIs(true);
    EXPECT_EQ(region.getFilename(), local ? Mem::Local::HEAP : root.path() + "/slots");
    ASSERT_TRUE(region.attach(100, Mem::Mode::readWrite));
    ASSERT_TRUE(region.resize(10'000));
    EXPECT_EQ(region.memSize(), 10'000);
    EXPECT_EQ(region.detach(), 0);
    // Detaching discards heap memory, while a file keeps its size.
    EXPECT_EQ(region.memSize(), local ? 0 : 10'000);
    EXPECT_EQ(std::filesystem::is_empty(dir.path()), local);
  }
}

TEST(UlmoFile, MissingOrDamagedReadsAsNone) {
  namespace UlmoFile = SharedMem::UlmoFile;
  Testing::TableDir const dir;
  Testing::LogCapture const log;
  Mem::RootPath const root(handler(), "table", true);
  EXPECT_EQ(UlmoFile::read(handler(), root), 0);
  UlmoFile::write(handler(), root, 0x10002);
  EXPECT_EQ(UlmoFile::read(handler(), root), 0x10002);
  EXPECT_TRUE(UlmoFile::validate(handler(), root, 0x10002));
  root.replaceFile("ulmo", "too long");
  // Contents of the wrong length give 0, just like a missing file, so 0 cannot serve as a stored
  // value.
  EXPECT_EQ(UlmoFile::read(handler(), root), 0);
  EXPECT_FALSE(UlmoFile::validate(handler(), root, 0x10002));
}

} // namespace
