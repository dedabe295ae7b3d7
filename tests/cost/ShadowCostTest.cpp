// SPDX-License-Identifier: Apache-2.0
#include "Frugal.h"
#include <support/ShadowRig.h>

namespace Testing {
namespace {

TEST(ShadowCostTest, ALookupOrAStepNeitherAllocatesNorCallsTheSystem) {
  TableDir const dir;
  ShadowedTable table;
  table.putRange(0, 1000);
  for (bool const keyshadow : {false, true}) {
    Follower follower({.keyshadow = keyshadow});
    ASSERT_TRUE(follower->initialize());
    ASSERT_EQ(follower->members(), 1000);
    auto const read = [&] {
      bool found = false;
      for (std::uint32_t id = 0; id < 2000; ++id)
        follower->lookup(id, found, nullptr);
      TestRecord value;
      Glarn::IterHint hint;
      for (bool more = follower->first(value, hint); more;)
        more = follower->next(TestKey(value.key()), value, hint);
    };
    // UBSan makes system calls of its own when it first meets a class.
    expectFrugal(read, read);
  }
}

} // namespace
} // namespace Testing
