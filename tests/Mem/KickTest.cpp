// SPDX-License-Identifier: Apache-2.0
#include <Mem/ReaderKickSm.h>
#include <Mem/WriterKickSm.h>
#include <Orvo/EventLoopTesting.h>
#include <Orvo/Util.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include <poll.h>
#include <sys/socket.h>

namespace {

using Kind = Mem::KickMessage::Kind;
using Testing::eventually;
namespace EventLoop = Orvo::Platform::EventLoop;

Mem::RootPath root(bool owner) {
  return {Orvo::defaultDebugHandler(), "longer/than/a/socket/address/" + std::string(100, 'v'),
          owner};
}

class Writer : public Mem::WriterKickSm {
public:
  explicit Writer(std::uint32_t formerReaders = 0)
      : WriterKickSm(Orvo::defaultDebugHandler(), root(true), false), remembered(formerReaders) {
    createKickSocket();
    doEnableListen();
  }

  void write() {
    ++sequence_;
    doKickSleepers();
  }

  std::uint64_t const& sequence() const { return sequence_; }
  bool caughtUp() const { return lowestSequence("") == sequence_; }

  std::uint32_t remembered;
  std::pair<std::uint64_t, std::uint64_t> lastUpdate;

private:
  std::uint32_t numReaders() const override { return remembered; }
  void updateNumReaders() override {
    if (!waitingForReaders())
      remembered = readers();
  }
  void updateSequence(std::uint64_t const& previous, std::uint64_t const& sequence) override {
    lastUpdate = {previous, sequence};
  }
};

/// A reader whose queue is a number.
class Reader : public Mem::ReaderKickSm {
public:
  explicit Reader(std::uint64_t const& queue)
      : ReaderKickSm(Orvo::defaultDebugHandler(), root(false)), queue_(queue) {
    doConnect();
    sendSequence(0);
  }

  std::function<void()> afterWalk = [] {};
  std::uint32_t kicks = 0;
  int walks = 0;
  int connectionChanges = 0;

private:
  void readerKicksCounterInc(std::uint32_t count) override { kicks += count; }
  void handleConnected() override { ++connectionChanges; }
  void handleAck() override {
    conquerEnabledIs(true);
    handleEnabled();
  }
  void handleEnabled() override { doConquer(); }
  std::uint64_t doProcessNotifications() override {
    std::uint64_t const seen = queue_;
    ++walks;
    afterWalk();
    return seen;
  }

  std::uint64_t const& queue_;
};

Mem::KickSocket bareConnection() {
  return Mem::KickSocket::connect(root(false).openDirectory().get(),
                                  Mem::KickSocket::fileName(root(false)));
}

class Kick : public testing::Test {
protected:
  /// A reader of its own making, which has reported and been admitted.
  Mem::KickSocket admittedReader() {
    Mem::KickSocket talker = bareConnection();
    EXPECT_TRUE(talker.send({.kind = Kind::report}));
    EXPECT_TRUE(eventually([&] { return writer.readers() == 1; }));
    return talker;
  }

  Testing::TableDir dir;
  Testing::LogCapture log;
  Writer writer;
};

TEST_F(Kick, OnlyASleeperIsWokenAndOnlyOnce) {
  writer.write();
  Reader reader(writer.sequence());
  EXPECT_TRUE(reader.connected());
  ASSERT_TRUE(eventually([&] { return writer.caughtUp(); }));
  EXPECT_EQ(writer.remembered, 1);
  EXPECT_EQ(reader.kicks, 0);

  for (int i = 0; i < 100; ++i)
    writer.write();
  ASSERT_TRUE(eventually([&] { return writer.caughtUp(); }));
  EXPECT_EQ(reader.kicks, 1);
  EXPECT_EQ(writer.kickStatistics().kicks, 1);
  EXPECT_EQ(writer.lastUpdate, std::pair(1UL, 101UL));
}

TEST_F(Kick, AWriteBetweenTheLastLookAndTheSleepIsNotLost) {
  Reader reader(writer.sequence());
  reader.afterWalk = [&] {
    if (writer.sequence() < 5)
      writer.write();
  };
  EXPECT_TRUE(eventually([&] { return writer.lowestSequence("") == 5; }));
}

TEST_F(Kick, NewsWithoutANotificationReachesAReaderThatIsFallingAsleep) {
  Reader reader(writer.sequence());
  reader.afterWalk = [&] {
    if (reader.walks == 1)
      writer.doKickAll();
  };
  EXPECT_TRUE(eventually([&] { return reader.kicks == 1; }));
}

TEST_F(Kick, AWalkThatYieldedThrewOrWasStoppedIsTakenUpAgain) {
  Reader reader(writer.sequence());
  reader.afterWalk = [&] {
    reader.yieldIs(reader.walks == 1);
    if (reader.walks == 2)
      throw Orvo::MemoryResourceException("no room");
  };
  ASSERT_TRUE(eventually([&] { return reader.walks == 3; }));
  EXPECT_TRUE(log.contains("no room"));

  reader.notifying(false);
  writer.write();
  ASSERT_TRUE(eventually([&] { return reader.kicks == 1; }));
  EXPECT_EQ(reader.walks, 3);
  reader.notifying(true);
  EXPECT_TRUE(eventually([&] { return writer.caughtUp(); }));
}

TEST_F(Kick, AReaderOutlastsAWriterTooBusyToListen) {
  for (int i = 0; i < 5000; ++i)
    writer.write();
  Testing::Process child([](auto const& parent) {
    std::uint64_t queue = 0;
    Reader reader(queue);
    reader.afterWalk = [&] {
      if (reader.walks == 1) {
        parent.send("walking");
        while (!parent.ready()) {
        }
      }
      queue = reader.walks;
      reader.yieldIs(reader.walks < 5000);
    };
    EXPECT_TRUE(eventually([&] { return reader.walks == 5000; }));
    parent.send("done");
    parent.receive();
    parent.receive();
  });
  child.receive();
  child.send("go on");
  while (!child.ready()) {
  }
  EXPECT_TRUE(eventually([&] { return writer.caughtUp(); }));
  EXPECT_EQ(writer.kickStatistics().disconnections, 0);
}

TEST_F(Kick, AStoppedReaderHoldsItsSequenceUntilItDies) {
  Testing::Process child([](auto const& parent) {
    Mem::readerNameIs("slow");
    std::uint64_t const queue = 0;
    Reader const reader(queue);
    parent.receive();
  });
  Reader const quick(writer.sequence());
  ASSERT_TRUE(eventually([&] { return writer.readers() == 2; }));
  child.stop();
  for (int i = 0; i < 10'000; ++i)
    writer.write();
  ASSERT_TRUE(eventually([&] { return writer.lowestSequence(Mem::readerName()) == 10'000; }));
  EXPECT_EQ(writer.lowestSequence("slow"), 0);
  EXPECT_EQ(writer.lowestSequence(""), 0);

  writer.lastUpdate = {};
  child.kill();
  ASSERT_TRUE(eventually([&] { return writer.readers() == 1; }));
  EXPECT_EQ(writer.lowestSequence("slow"), Writer::noSequence);
  EXPECT_EQ(writer.lastUpdate, std::pair(0UL, 10'000UL));
}

TEST_F(Kick, ABabblerLosesItsConnectionAndNothingElse) {
  Reader const sound(writer.sequence());
  Mem::KickSocket const silent = bareConnection();
  using Sin = std::function<void(Mem::KickSocket const&)>;
  auto const sending = [](Mem::KickMessage const& message) -> Sin {
    return [=](auto const& socket) { std::ignore = socket.send(message); };
  };
  Sin const sins[] = {
      [](auto const& socket) { ::send(socket.fd(), "?", 1, MSG_NOSIGNAL); },
      sending({.kind = Kind{99}}),
      sending({.kind = Kind::wake}),
      sending({.kind = Kind::sleep}),
      sending({.kind = Kind::report, .nameLength = 1000}),
      sending({.kind = Kind::report, .sequence = 1000}),
      sending({.kind = Kind::report}), // For ever, never reading an answer.
  };
  std::uint32_t dropped = 0;
  for (auto const& sin : sins) {
    Mem::KickSocket const socket = bareConnection();
    ++dropped;
    ASSERT_TRUE(eventually([&] {
      for (int i = 0; i < 100; ++i)
        sin(socket);
      return writer.kickStatistics().disconnections == dropped;
    })) << dropped;
  }
  writer.write();
  EXPECT_TRUE(eventually([&] { return writer.caughtUp(); }));
  EXPECT_EQ(writer.readers(), 1);
}

TEST_F(Kick, AConnectionThatNeverReportsIsDropped) {
  Mem::KickSocket const silent = bareConnection();
  ASSERT_TRUE(eventually([&] { return writer.kickStatistics().connections == 1; }));
  EventLoop::advanceTimers(Writer::reportTime);
  EXPECT_TRUE(eventually([&] { return writer.kickStatistics().disconnections == 1; }));
}

TEST_F(Kick, AReaderLeftUnansweredClosesItsConnection) {
  writer.deleteKickSocket();
  Orvo::Fd const directory = root(false).openDirectory();
  Mem::KickSocket const deaf =
      Mem::KickSocket::bind(directory.get(), Mem::KickSocket::fileName(root(false)));
  ASSERT_TRUE(deaf.listen());
  std::uint64_t const queue = 0;
  Reader const reader(queue);
  ASSERT_TRUE(reader.connected());
  EventLoop::advanceTimers(Reader::answerTime);
  EXPECT_TRUE(eventually([&] { return !reader.connected(); }));
  EXPECT_EQ(reader.connectionChanges, 2);
  EXPECT_TRUE(reader.unanswered());
}

TEST_F(Kick, AReaderIsHeardAFewMessagesATurn) {
  for (int i = 0; i < 100; ++i)
    writer.write();
  Mem::KickSocket const talker = admittedReader();
  ASSERT_FALSE(HasFailure());
  for (std::uint64_t sequence = 1; sequence <= 100; ++sequence)
    ASSERT_TRUE(talker.send({.kind = Kind::progress, .sequence = sequence}));
  EventLoop::poll();
  EXPECT_EQ(writer.lastUpdate.second, Writer::messagesPerTurn);
  EXPECT_TRUE(eventually([&] { return writer.lastUpdate.second == 100; }));
}

// A reader's messages are paid for by the writer's answers and by time, not by how far its
// sequence claims to have come.
TEST_F(Kick, AReaderIsHeardForEachAnswerAndForFewMessagesMoreInAWhile) {
  for (int i = 0; i < 1000; ++i)
    writer.write();
  Mem::KickSocket const talker = admittedReader();
  ASSERT_FALSE(HasFailure());
  Mem::KickMessage answer;
  ASSERT_EQ(talker.receive(answer), Mem::KickSocket::Received::message);
  auto const heard = [&] { return writer.lastUpdate.second; };

  double const start = Orvo::time();
  std::uint64_t sent = 0;
  while (sent < 500 && talker.send({.kind = Kind::progress, .sequence = sent + 1}))
    ++sent;
  ASSERT_GT(sent, 3 * Writer::spareMessages);
  for (int turn = 0; turn < 100; ++turn)
    EventLoop::poll();
  // Its acknowledgement, which it has read, earns it one; a slow run may see the spare messages
  // given back, no more.
  double const turns = 1 + (Orvo::time() - start) / Writer::spareTime;
  EXPECT_GE(heard(), 1 + Writer::spareMessages);
  EXPECT_LE(heard(), 1 + Writer::spareMessages * turns);
  std::uint64_t const before = heard();
  EventLoop::advanceTimers(Writer::spareTime);
  EXPECT_TRUE(eventually([&] { return heard() >= before + Writer::spareMessages; }));

  // A reader that sleeps and is woken is heard each time, however often.
  ASSERT_TRUE(eventually([&] { return heard() == sent; }));
  while (talker.receive(answer) == Mem::KickSocket::Received::message) {
  }
  for (int wake = 0; wake < 3 * Writer::spareMessages; ++wake) {
    std::uint64_t const reached = writer.sequence();
    ASSERT_TRUE(talker.send({.kind = Kind::sleep, .sequence = reached}));
    for (int turn = 0; turn < 100 && heard() != reached; ++turn)
      EventLoop::poll();
    ASSERT_EQ(heard(), reached) << wake;
    writer.write();
    ASSERT_TRUE(
        eventually([&] { return talker.receive(answer) == Mem::KickSocket::Received::message; }));
    ASSERT_EQ(answer.kind, Kind::wake);
  }
}

TEST_F(Kick, AReaderThatLeavesItsWakeUpsUnreadEarnsNothingByThem) {
  Mem::KickSocket const deaf = admittedReader();
  ASSERT_FALSE(HasFailure());
  double const start = Orvo::time();
  for (int sequence = 1; sequence <= 10 * Writer::spareMessages; ++sequence) {
    writer.write();
    std::ignore = deaf.send({.kind = Kind::sleep, .sequence = writer.sequence()});
    EventLoop::poll();
  }
  double const turns = 1 + (Orvo::time() - start) / Writer::spareTime;
  EXPECT_LE(writer.lastUpdate.second, 1 + Writer::spareMessages * turns);
}

/// A process that connects, sends garbage and connects again, as soon as the writer has hung up or
/// at once.
Testing::Process reconnectingInALoop(bool waits) {
  return Testing::Process([waits](auto const& parent) {
    while (!parent.ready()) {
      Mem::KickSocket const socket = bareConnection();
      if (!socket.isOpen() || !waits)
        continue;
      std::ignore = ::send(socket.fd(), "?", 1, MSG_NOSIGNAL);
      pollfd closed{.fd = socket.fd(), .events = 0, .revents = 0};
      ::poll(&closed, 1, 10);
    }
  });
}

TEST_F(Kick, AProcessThatReconnectsInALoopWaitsForItsTurnWhileOthersComeIn) {
  auto const& statistics = writer.kickStatistics();
  double const start = Orvo::time();
  Testing::Process const looping = reconnectingInALoop(true);
  ASSERT_TRUE(eventually([&] { return statistics.connections >= Writer::admissionBurst; }));
  for (int turn = 0; turn < 10'000; ++turn)
    EventLoop::poll();

  Testing::Process other([](auto const& parent) {
    std::uint64_t const queue = 0;
    Reader const reader(queue);
    EXPECT_TRUE(eventually([&] { return reader.conquerReady(); }));
    parent.send("in");
    parent.receive();
  });
  EXPECT_EQ(other.receive(), "in");
  std::uint32_t const before = statistics.connections;
  EventLoop::advanceTimers(Writer::admissionTime);
  EXPECT_TRUE(eventually([&] { return statistics.connections > before; }));

  // Each turn that time has given back, and the other reader's.
  double const turns = 2 + (Orvo::time() - start) / Writer::admissionTime;
  EXPECT_LE(statistics.connections, Writer::admissionBurst + 1 + turns);
  other.send("done");
}

TEST_F(Kick, ALoopThatNeverWaitsForItsTurnCostsTheWriterFewAcceptsInAWhile) {
  auto const& statistics = writer.kickStatistics();
  double const start = Orvo::time();
  auto const accepted = [&] {
    return statistics.connections + statistics.deferrals + statistics.turnedAway;
  };
  Testing::Process const looping = reconnectingInALoop(false);
  ASSERT_TRUE(eventually([&] { return accepted() >= Writer::acceptsPerAdmissionTime; }));
  for (int turn = 0; turn < 10'000; ++turn)
    EventLoop::poll();
  double const turns = 1 + (Orvo::time() - start) / Writer::admissionTime;
  EXPECT_LE(accepted(), Writer::acceptsPerAdmissionTime * turns);
}

TEST_F(Kick, AReaderThatRepeatsItselfLosesItsConnection) {
  Mem::KickSocket const parrot = bareConnection();
  ASSERT_TRUE(parrot.send({.kind = Kind::report}));
  EXPECT_TRUE(eventually([&] {
    // It reads every answer, so its socket never fills, and the writer keeps waking it.
    std::ignore = parrot.send({.kind = Kind::sleep});
    writer.write();
    Mem::KickMessage answer;
    while (parrot.receive(answer) == Mem::KickSocket::Received::message) {
    }
    return writer.kickStatistics().disconnections == 1;
  }));
  EXPECT_GT(writer.kickStatistics().kicks, 0);
}

TEST_F(Kick, NoLinkIsFollowedToAnotherTablesWriter) {
  Mem::RootPath const other(Orvo::defaultDebugHandler(), "other", true);
  Orvo::Fd const directory = other.makeDirectory();
  std::string const file = Mem::KickSocket::fileName(other);
  std::filesystem::create_symlink(root(false).path() + "/" + file, other.path() + "/" + file);
  EXPECT_FALSE(Mem::KickSocket::connect(directory.get(), file).isOpen());
}

TEST_F(Kick, ASecondWriterIsRefusedUntilTheFirstHasGone) {
  EXPECT_THROW(Writer(), Orvo::InvalidInitializeException);
  Reader reader(writer.sequence());
  ASSERT_TRUE(eventually([&] { return reader.conquerReady(); }));
  EXPECT_TRUE(writer.validateSocket());

  writer.deleteKickSocket();
  ASSERT_TRUE(eventually([&] { return reader.connectionChanges == 2; }));
  EXPECT_FALSE(reader.connected());
  EXPECT_FALSE(reader.conquerReady());
  EXPECT_EQ(writer.remembered, 1);

  Writer const second(2);
  reader.doConnect();
  reader.sendSequence(0);
  ASSERT_TRUE(eventually([&] { return second.readers() == 1; }));
  EXPECT_TRUE(second.waitingForReaders());
  EventLoop::advanceTimers(Writer::readerWaitTime);
  EventLoop::poll();
  EXPECT_FALSE(second.waitingForReaders());
  EXPECT_EQ(second.remembered, 1);
}

} // namespace
