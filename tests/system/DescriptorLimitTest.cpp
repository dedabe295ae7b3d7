// Processes that have used up the descriptors that they may open.

#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Testing::eventually;
using Testing::TestMap;
using Testing::TestRecord;

constexpr char const* tableName = "some/table";

std::unique_ptr<TestMap> open(Glarn::GlarnType mode) {
  auto map = std::make_unique<TestMap>(tableName);
  map->init({.mode = mode, .localMem = false, .maxSize = 1000});
  return map;
}

/// Holds every descriptor that the process may still open, while it lives.
class AllDescriptors {
public:
  AllDescriptors() {
    rlimit const limit{.rlim_cur = 64, .rlim_max = 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (Orvo::Fd fd(::dup(0)); fd; fd = Orvo::Fd(::dup(0)))
      held_.push_back(std::move(fd));
  }

private:
  std::vector<Orvo::Fd> held_;
};

TEST(DescriptorLimit, AFollowerWithoutDescriptorsSaysSoOnceAndMountsWhenItHasThem) {
  Testing::TableDir const dir;
  auto const writer = open(Glarn::GlarnType::writer);
  writer->safeWrite(TestRecord(1, 1));
  Testing::Process child([](auto const& /*parent*/) {
    Testing::LogCapture const log;
    // The loop, and a checking build's type checks, need descriptors when they first run.
    Orvo::Platform::EventLoop::poll();
    {
      auto const warmUp = open(Glarn::GlarnType::reader);
      Testing::TestReader(Orvo::defaultDebugHandler(), tableName).initialize();
    }
    auto descriptors = std::make_optional<AllDescriptors>();
    auto const map = open(Glarn::GlarnType::reader);
    map->tryAttach();
    Testing::TestReader reader(Orvo::defaultDebugHandler(), tableName);
    EXPECT_FALSE(reader.initialize());
    EXPECT_TRUE(log.contains(fmt::format("cannot follow {}: Too many open files", tableName)));
    EXPECT_TRUE(log.contains("buckets: Too many open files"));
    EXPECT_FALSE(log.contains("no shared memory region"));

    descriptors.reset();
    map->tryAttach();
    EXPECT_EQ(map->members(), 1);
    EXPECT_TRUE(log.contains(fmt::format("can follow {} again", tableName)));
    EXPECT_EQ(std::ranges::count_if(
                  log.lines(),
                  [](auto const& line) { return line.find("cannot follow") != std::string::npos; }),
              1);
  });
  EXPECT_EQ(child.wait(), 0);
}

} // namespace
