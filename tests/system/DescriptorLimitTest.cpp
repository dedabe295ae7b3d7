// SPDX-License-Identifier: Apache-2.0
// Processes that have used up the descriptors that they may open.

#include <support/CheckedBuild.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Testing::eventually;
using Testing::TestMap;
using Testing::TestRecord;

constexpr char const* tableName = "some/table";
constexpr std::uint32_t records = 50;

class DescriptorLimit : public testing::Test {
protected:
  void SetUp() override {
    if (Testing::checkedBuild)
      GTEST_SKIP() << "the checking build's own checks need descriptors that these tests take away";
  }

  Testing::TableDir const dir;
};

/// Holds every descriptor that the process may still open but `spare`, while it lives.
class AllDescriptors {
public:
  // Lowers the limit for the rest of the process's life; destroying the object gives back the
  // descriptors, not the limit. It therefore belongs in a child process, as an unprivileged
  // process cannot raise its hard limit again.
  explicit AllDescriptors(std::size_t spare = 0) {
    rlimit const limit{.rlim_cur = 64, .rlim_max = 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // Duplicates descriptor 0 until `dup` fails, which leaves no number below 64 free. Descriptor
    // 0 has to be open for this.
    for (Orvo::Fd fd(::dup(0)); fd; fd = Orvo::Fd(::dup(0)))
      held_.push_back(std::move(fd));
    // Closes the last `spare` of them: with 58 held and 2 to spare, 56 remain. The `min` keeps the
    // unsigned subtraction from wrapping when fewer are held than are to be spared.
    held_.resize(held_.size() - std::min(spare, held_.size()));
  }

private:
  std::vector<Orvo::Fd> held_;
};

TEST_F(DescriptorLimit, AFollowerWithoutDescriptorsSaysSoOnceAndMountsWhenItHasThem) {
  auto const writer = Testing::openShared(tableName, Glarn::GlarnType::writer);
  writer->safeWrite(TestRecord(1, 1));
  Testing::Process child([](auto const& /*parent*/) {
    Testing::LogCapture const log;
    Orvo::Platform::EventLoop::poll(); // libevent ends a process in which it cannot start.
    // Held in an optional so that the descriptors can be released halfway, while the map and the
    // log live on.
    auto descriptors = std::make_optional<AllDescriptors>();
    auto const map = Testing::openShared(tableName, Glarn::GlarnType::reader);
    // A further attempt while the shortage lasts. The count at the end of the test requires that
    // "cannot follow" was still logged only once.
    map->tryAttach();
    Testing::TestReader reader(Orvo::defaultDebugHandler(), tableName);
    EXPECT_FALSE(reader.initialize());
    EXPECT_TRUE(log.contains(fmt::format("cannot follow {}: cannot open {}: Too many open files",
                                         tableName, Mem::baseDirectory())));
    EXPECT_TRUE(log.contains(fmt::format(
        "BucketReader::attach() cannot open {}: Too many open files", Mem::baseDirectory())));
    // A shortage must not be reported as a table that does not exist.
    EXPECT_FALSE(log.contains("no shared memory region"));

    // From here on descriptors can be opened again, and the same map object must mount without
    // being made anew.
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

// However far a follower gets before its descriptors run out, it says which file or directory it
// could not open, and why.
TEST_F(DescriptorLimit, AFollowerShortOfDescriptorsSaysWhichPathAndWhy) {
  auto const writer = Testing::openShared(tableName, Glarn::GlarnType::writer);
  writer->safeWrite(TestRecord(1, 1));
  Testing::Process child([](auto const& /*parent*/) {
    Orvo::Platform::EventLoop::poll(); // libevent ends a process in which it cannot start.
    // Each further spare descriptor lets the follower get a little further before it runs out, so
    // the shortage strikes at different points of the mount.
    for (std::size_t spare = 0; spare < 12; ++spare) {
      for (auto const mode : {Glarn::GlarnType::reader, Glarn::GlarnType::shadow}) {
        // A fresh capture for each attempt, so that a message from an earlier one cannot count for
        // this one.
        Testing::LogCapture const log;
        bool mounted = false;
        {
          // The inner scope ends the map first and then releases the descriptors, before the log
          // is examined. That is why `mounted` is copied out.
          AllDescriptors const descriptors(spare);
          auto const map = Testing::openShared(tableName, mode);
          map->tryAttach();
          mounted = map->mountStatus() != 0;
        }
        bool const told = std::ranges::any_of(log.lines(), [](std::string const& line) {
          return line.find(Mem::baseDirectory()) != std::string::npos &&
                 line.find("Too many open files") != std::string::npos;
        });
        // How many descriptors a mount needs is not laid down here: either it succeeded, or the
        // log names the path and the reason.
        EXPECT_TRUE(mounted || told)
            << spare << " spare descriptors, mode " << static_cast<int>(mode);
      }
    }
  });
  EXPECT_EQ(child.wait(), 0);
}

// A writer that cannot admit every shadow serves those it can, and the others keep up from the
// table files, never counting themselves attached.
TEST_F(DescriptorLimit, ShadowsThatAWriterCannotAdmitStillComeToEqualTheTable) {
  // The writer goes from step to step as messages arrive: it writes generation 1, then generation
  // 2, then tells its count of readers, and last how often it logged each message.
  Testing::Process writer([](auto const& parent) {
    Testing::LogCapture const log;
    // Too few for twenty connections beside the descriptors that the process already uses. It is
    // set before the map is opened, so the limit holds for all that the map does.
    rlimit const limit{.rlim_cur = 24, .rlim_max = 24};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    auto const map = Testing::openShared(tableName, Glarn::GlarnType::writer);
    Testing::writeUniform(*map, records, 1);
    parent.send("written");
    parent.receive();
    Testing::writeUniform(*map, records, 2);
    parent.receive();
    parent.send(std::to_string(map->writerCounters().readers));
    parent.receive();
    auto const told = [&](char const* text) {
      return std::ranges::count_if(log.lines(), [&](std::string const& line) {
        return line.find(text) != std::string::npos;
      });
    };
    parent.send(fmt::format("{} {}", told("cannot admit"), told("admits readers")));
    // Keeps the map open while the test compares the last answer.
    parent.receive();
  });
  writer.receive();
  std::vector<std::unique_ptr<Testing::Process>> shadows;
  for (int i = 0; i < 20; ++i) {
    shadows.push_back(std::make_unique<Testing::Process>([](auto const& parent) {
      auto const map = Testing::openShared(tableName, Glarn::GlarnType::shadow);
      // Holds the whole first generation before it says "copied". The test waits for all twenty,
      // so none can miss generation 1 by starting late.
      ASSERT_TRUE(eventually([&] { return generations(*map) == Testing::uniform(records, 1); }));
      parent.send("copied");
      ASSERT_TRUE(eventually([&] { return generations(*map) == Testing::uniform(records, 2); }));
      parent.send(std::to_string(map->mountStatus()));
      // Stays mounted until it is ended, so that the writer's count of readers is taken while all
      // the shadows still live.
      parent.receive();
    }));
  }
  for (auto const& shadow : shadows)
    ASSERT_EQ(shadow->receive(), "copied");
  writer.send("write");
  int attached = 0;
  for (auto const& shadow : shadows)
    attached += shadow->receive() == "2" ? 1 : 0;
  writer.send("count");
  int const admitted = std::stoi(writer.receive());
  // If all twenty were admitted, the limit would not have been felt and the rest would prove
  // nothing. The next line then makes sure that no shadow claims to be attached without having
  // been admitted.
  EXPECT_LT(admitted, 20);
  EXPECT_LE(attached, admitted);

  // Ending the shadows gives the writer its descriptors back, so a newcomer can be admitted and
  // must reach the attached status.
  shadows.clear();
  auto const late = Testing::openShared(tableName, Glarn::GlarnType::shadow);
  EXPECT_TRUE(eventually([&] { return late->mountStatus() == 2; }));
  writer.send("tell");
  // One line of each kind, however many shadows were turned away in between.
  EXPECT_EQ(writer.receive(), "1 1") << "the lack of descriptors, told as it starts and ends";
}

} // namespace
