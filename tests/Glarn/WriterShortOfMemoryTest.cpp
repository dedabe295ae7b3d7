// SPDX-License-Identifier: Apache-2.0
// A writer whose process may map no more than it has, a little over what its table needs.

#include "WriterFixture.h"
#include <support/CheckedBuild.h>
#include <support/Process.h>

#include <array>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace Testing {
namespace {

/// Counts the lines of level 0, and keeps the first few, without taking memory of its own.
class Failures {
public:
  Failures()
      : previous_(Orvo::Platform::logSinkIs([this](Orvo::Platform::LogRecord const& line) {
          if (line.level != 0)
            return;
          if (count_ < texts_.size())
            line.text.copy(texts_[count_].data(), texts_[count_].size() - 1);
          ++count_;
        })) {}
  Failures(Failures const&) = delete;
  Failures& operator=(Failures const&) = delete;
  ~Failures() { Orvo::Platform::logSinkIs(previous_); }

  std::size_t count() const { return count_; }
  std::size_t kept() const { return texts_.size(); }
  std::string text(std::size_t index) const { return texts_.at(index).data(); }

private:
  std::array<std::array<char, 256>, 8> texts_{};
  std::size_t count_ = 0;
  Orvo::Platform::LogSink previous_;
};

/// Address space for so many more bytes than the process has mapped.
void limitAddressSpace(std::size_t more) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * ::getpagesize() + more;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

void liftAddressSpaceLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

class WriterShortOfMemory : public WriterFixture {
protected:
  /// Whether the change was made; a refusal must be the library's own memory error.
  template <class Change>
  bool made(Change const& change) {
    try {
      change();
      return true;
    } catch (Orvo::MemoryResourceException const&) {
      return false;
    } catch (std::exception const& error) {
      ADD_FAILURE() << "a change failed with " << typeid(error).name() << ": " << error.what();
      return false;
    }
  }
};

TEST_F(WriterShortOfMemory, RefusesChangesWithItsOwnErrorAndSaysWhenThatStartsAndEnds) {
  if (checkedBuild)
    GTEST_SKIP() << "the checked build maps more than any limit of this size allows";
  Process child([&](Channel const&) {
    options.maxSize = 1 << 20;
    open();
    constexpr std::uint32_t filled = 20000;
    putRange(0, filled);

    std::vector<bool> present(std::size_t{4} * filled);
    std::fill_n(present.begin(), filled, true);
    std::uint32_t refused = 0;
    Failures failures;
    {
      limitAddressSpace(512 << 10);
      // Past the next growths of both files, and of the queue, and back to a shrink.
      for (std::uint32_t id = filled; id < 3 * filled; ++id) {
        present[id] = made([&] { put(id); });
        refused += present[id] ? 0 : 1;
      }
      for (std::uint32_t id = 0; id < 3 * filled; ++id)
        if (present[id] && made([&] { erase(id); }))
          present[id] = false;
      liftAddressSpaceLimit();
    }
    EXPECT_GT(refused, 0U);
    for (std::uint32_t id = 3 * filled; id < 4 * filled; ++id)
      put(id);
    EXPECT_TRUE(writer->validate());
    EXPECT_EQ(writer->members(), std::ranges::count(present, true) + filled);

    // Memory may come and go while the limit holds, but the log follows it, not the changes.
    ASSERT_GE(failures.count(), 2U);
    ASSERT_LE(failures.count(), failures.kept());
    EXPECT_LT(failures.count() * 10, refused);
    for (std::size_t line = 0; line < failures.count(); ++line)
      EXPECT_THAT(failures.text(line),
                  testing::HasSubstr(line % 2 == 0 ? "is short of memory" : "has memory again"));
    EXPECT_EQ(failures.count() % 2, 0U);
  });
  EXPECT_EQ(child.wait(), 0);
}

} // namespace
} // namespace Testing
