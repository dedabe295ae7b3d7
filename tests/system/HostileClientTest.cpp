// SPDX-License-Identifier: Apache-2.0
// A process of the writer's own user that misbehaves on the kick socket and reconnects in a loop,
// beside the shadows that the writer serves.

#include <Glarn/RootPath.h>
#include <Mem/KickSocket.h>
#include <Mem/WriterKickSm.h>
#include <support/Process.h>
#include <support/TableDir.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <tuple>

#include <poll.h>
#include <sys/socket.h>

namespace {

using Kind = Mem::KickMessage::Kind;
using Testing::eventually;
using Testing::TestMap;
using Testing::TestRecord;

constexpr char const* tableName = "some/table";
constexpr std::uint32_t records = 200;
constexpr std::uint32_t lastGeneration = 20;

// `poll` reports a hang-up or an error even when no events are asked for. It waits up to one
// millisecond, so a call also gives the writer a moment to react, and false means only that
// nothing happened in that time.
bool hungUp(Mem::KickSocket const& socket) {
  pollfd closed{.fd = socket.fd(), .events = 0, .revents = 0};
  return ::poll(&closed, 1, 1) == 1;
}

/// What the client does with each connection before it connects again.
using Misbehaviour = void (*)(Mem::KickSocket const&);

void sendGarbage(Mem::KickSocket const& socket) {
  // MSG_NOSIGNAL keeps a connection that the writer has already closed from killing the client
  // with SIGPIPE. A failed send is of no interest, as the client connects again anyway.
  std::ignore = ::send(socket.fd(), "?", 1, MSG_NOSIGNAL);
  hungUp(socket);
}

// Asks to be woken at ever higher sequences, and never reads the wake-ups.
void sleepDeaf(Mem::KickSocket const& socket) {
  std::ignore = socket.send({.kind = Kind::report});
  // Sends up to 99 requests and stops as soon as the writer hangs up. `hungUp` paces them, at up
  // to a millisecond each.
  for (std::uint64_t sequence = 1; sequence < 100 && !hungUp(socket); ++sequence)
    std::ignore = socket.send({.kind = Kind::sleep, .sequence = sequence});
}

// Claims to come one notification further with each message, from the start of the queue, and
// leaves.
void rise(Mem::KickSocket const& socket) {
  std::ignore = socket.send({.kind = Kind::report});
  // Sends all 99 messages without a pause and looks for a hang-up only after the last.
  for (std::uint64_t sequence = 1; sequence < 100; ++sequence)
    std::ignore = socket.send({.kind = Kind::progress, .sequence = sequence});
  hungUp(socket);
}

class HostileClient : public testing::TestWithParam<Misbehaviour> {
protected:
  Testing::TableDir const dir;
};

// The writer lives in the test's own process, the misbehaving client and four shadows in others.
// The client keeps on until the end, so the shadows are admitted, copy the table and follow twenty
// generations all under its load.
TEST_P(HostileClient, LeavesShadowsToComeToTheTableAndKeepUpWithIt) {
  auto const writer = Testing::openShared(tableName, Glarn::GlarnType::writer);
  Testing::writeUniform(*writer, records, 1);
  Testing::Process const hostile([misbehave = GetParam()](auto const& parent) {
    Glarn::RootPath const root(Orvo::defaultDebugHandler(), tableName, false);
    Orvo::Fd const directory = root.openDirectory();
    std::string const file = Mem::KickSocket::fileName(root);
    // Each connection is closed at the end of its round. A failed connect simply leads to the next
    // attempt, until the parent sends something or the process is ended.
    while (!parent.ready())
      if (Mem::KickSocket const socket = Mem::KickSocket::connect(directory.get(), file);
          socket.isOpen())
        misbehave(socket);
  });
  // The shadows start only once the counter has passed the admission burst, so they have to get in
  // beside a client that is already connecting without pause.
  ASSERT_TRUE(eventually(
      [&] { return writer->writerCounters().kickStat1 > Mem::WriterKickSm::admissionBurst; }));

  std::vector<std::unique_ptr<Testing::Process>> shadows(4);
  for (std::size_t i = 0; i < shadows.size(); ++i) {
    shadows[i] = std::make_unique<Testing::Process>([i](auto const& parent) {
      // Shadows 0 and 2 copy whole records, 1 and 3 are key shadows.
      auto const map = Testing::openShared(tableName, i % 2 == 0 ? Glarn::GlarnType::shadow
                                                                 : Glarn::GlarnType::keyshadow);
      ASSERT_TRUE(eventually([&] {
        // Equal contents are not enough, as a shadow may get them without being attached; the
        // status must be 2 as well.
        return generations(*map) == Testing::uniform(records, 1) && map->mountStatus() == 2;
      }));
      parent.send("copied");
      // Waits for generation 20 alone, so a shadow may pass over those in between. The status sent
      // afterwards shows whether it is still attached.
      ASSERT_TRUE(eventually(
          [&] { return generations(*map) == Testing::uniform(records, lastGeneration); }));
      parent.send(std::to_string(map->mountStatus()));
      parent.receive();
    });
  }
  for (auto const& shadow : shadows)
    ASSERT_EQ(shadow->receive(), "copied");
  for (std::uint32_t generation = 2; generation <= lastGeneration; ++generation) {
    Testing::writeUniform(*writer, records, generation);
    // Lets the writer serve its connections between generations, those of the hostile client among
    // them.
    Orvo::Platform::EventLoop::poll();
  }
  for (auto const& shadow : shadows)
    EXPECT_EQ(shadow->receive(), "2");
  for (auto const& shadow : shadows)
    shadow->send("done");
}

// Matched by index to the functions in `Values` below, so both lists must keep the same order and
// length.
constexpr char const* names[] = {"Garbage", "NeverReading", "RisingByOne"};

INSTANTIATE_TEST_SUITE_P(Misbehaviours, HostileClient,
                         testing::Values(sendGarbage, sleepDeaf, rise),
                         [](auto const& info) { return names[info.index]; });

} // namespace
