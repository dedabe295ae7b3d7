// SPDX-License-Identifier: Apache-2.0
#include <Orvo/System.h>
#include <Orvo/Util.h>

#include <gmock/gmock.h>

#include <fcntl.h>

namespace Orvo {
namespace {

TEST(Util, HashNeverChanges) {
  EXPECT_EQ(Util::hash("abc", 3), 0x892F3950U);
  // The length as a template argument must give the same value as the length passed at run time.
  EXPECT_EQ(Util::hash<3>("abc"), 0x892F3950U);
}

TEST(Util, ReverseMirrorsEveryBit) {
  // Bit 0 must land on bit 31, bit 1 on bit 30, and so on up to bit 31 on bit 0.
  for (unsigned bit = 0; bit < 32; ++bit)
    EXPECT_EQ(Util::reverse(1U << bit), 1U << (31 - bit));
}

TEST(Util, DumpHexGroupsFourBytes) {
  unsigned char const bytes[] = {0, 1, 2, 3, 4, 0xAB, 6, 0xFF};
  EXPECT_EQ(dumpHex(bytes, 0), "");
  // The space comes between groups, so it appears once a fifth byte follows, and eight bytes end
  // without one.
  EXPECT_EQ(dumpHex(bytes, 5), "00010203 04");
  EXPECT_EQ(dumpHex(bytes, 8), "00010203 04ab06ff");
}

TEST(Util, TypeNameIsDemangled) {
  EXPECT_EQ(typeName<bool>(), "bool");
  EXPECT_EQ(typeName<Fd>(), "Orvo::Fd");
}

TEST(System, CheckedRetriesInterruptsAndNamesAFailure) {
  int calls = 0;
  auto const interruptedTwice = [&] {
    errno = EINTR;
    // Calls one and two fail with EINTR, and the third returns 7, which checked passes through.
    return ++calls < 3 ? -1 : 7;
  };
  EXPECT_EQ(checked("read", "", interruptedTwice), 7);
  // The message joins the operation, its subject and the system's text for errno.
  EXPECT_THAT([] { checked("open", "/no/such", [] { return ::open("/no/such", O_RDONLY); }); },
              testing::ThrowsMessage<SystemException>(
                  testing::StrEq("open /no/such: No such file or directory")));
}

} // namespace
} // namespace Orvo
