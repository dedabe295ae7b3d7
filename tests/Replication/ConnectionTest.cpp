// SPDX-License-Identifier: Apache-2.0
// Replication as a host sees it: on sockets and the event loop.

#include "Link.h"
#include <Zet/NboAttrLog/Connection.h>
#include <support/Process.h>
#include <support/Seed.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Testing;
using namespace Routing::Mld;
using testing::HasSubstr;
using Zet::NboAttrLog::Connection;
using Zet::NboAttrLog::Deferral;
using Zet::NboAttrLog::Options;
namespace EventLoop = Orvo::Platform::EventLoop;

struct Sockets {
  // The two ends are connected to each other. A test may ask for datagram sockets to see them
  // refused.
  explicit Sockets(int type = SOCK_STREAM) {
    int fds[2];
    Orvo::checked("socketpair", "test", [&] { return ::socketpair(AF_UNIX, type, 0, fds); });
    near.reset(fds[0]);
    far.reset(fds[1]);
  }

  Orvo::Fd near;
  Orvo::Fd far;
};

class Host : public testing::Test {
protected:
  // The near end is moved into the connection, so a test can share once on this pair, and likewise
  // mount once on the far end.
  void share(Options options = {}) {
    sharer = Connection::share(std::move(sockets.near), original.roots(), std::move(options));
  }
  void mount(Options options = {}) {
    mounter = Connection::mount(std::move(sockets.far), copy.roots(), std::move(options));
  }
  bool equal() const {
    // Waits until the sharer owes nothing and the texts agree, since either one alone may hold
    // while changes are still on their way.
    return eventually([&] { return sharer->drained() && copy.text() == original.text(); });
  }

  Sockets sockets;
  ReplicatedTrees original;
  ReplicatedTrees copy;
  // Members are destroyed in reverse order, so the connections go before the trees that they
  // replicate.
  std::unique_ptr<Connection> sharer;
  std::unique_ptr<Connection> mounter;
};

TEST_F(Host, GetsTheWholeTreeThenEveryChangeThenTheLoss) {
  for (unsigned n = 0; n < 5000; ++n)
    original.config->configIntfIs(ethernet(n))->querierConfigIs("q")->robustnessIs(n);
  std::vector<std::string> events;
  share();
  // The mount below is given no roots, so the copy has to adopt the one that the connection built.
  // Comparing the texts at this moment shows whether the callback came before the tree was whole.
  auto const onInStep = [&] {
    copy.config = mounter->root<IntfConfig>("config");
    events.emplace_back(copy.text() == original.text() ? "in step" : "too early");
  };
  mounter = Connection::mount(
      std::move(sockets.far), {},
      {.onInStep = onInStep, .onLost = [&](std::string const& error) { events.push_back(error); }});
  // The event loop has not run since the mount, so nothing has been received yet.
  EXPECT_FALSE(mounter->inStep() || mounter->root<IntfConfig>("config"));
  ASSERT_TRUE(eventually([&] { return mounter->inStep(); }));
  EXPECT_FALSE(mounter->root<IntfConfig>("clear"));

  // This deletion travels the other way, from the copy up to the original.
  copy.config->configIntfDel(ethernet(1));
  ASSERT_TRUE(eventually([&] { return mounter->drained(); }));
  EXPECT_FALSE(original.config->configIntf(ethernet(1)));

  // The last change arrives, although the copy first writes to a socket that is closed.
  original.config->configIntfDel(ethernet(2));
  sharer.reset();
  copy.config->configIntf(ethernet(3))->enabledIs(true);
  mounter->flush();
  ASSERT_TRUE(eventually([&] { return events.size() == 2; }));
  EXPECT_THAT(events, testing::ElementsAre("in step", "the peer closed the connection"));
  EXPECT_TRUE(mounter->lost());
  EXPECT_FALSE(copy.config->configIntf(ethernet(2)));
}

TEST_F(Host, APeerThatDoesNotReadCostsNoMoreThanTheBuffers) {
  Zet::Ptr const querier = original.config->configIntfIs(ethernet(1))->querierConfigIs("q");
  share();
  unsigned const changes = 200000;
  // No one reads the far end yet, and the loop runs once per thousand changes, so the socket fills
  // up and the sharer has to hold back.
  for (unsigned n = 0; n < changes; ++n) {
    querier->robustnessIs(n);
    if (n % 1000 == 0)
      EventLoop::poll();
  }
  EXPECT_FALSE(sharer->drained());
  mount();
  EXPECT_TRUE(equal());
  // Fewer than 50,000 records for 200,000 changes means that changes to the same attribute were
  // merged while the socket was full. The last value must still arrive for the trees to be equal.
  EXPECT_LT(sharer->nboAttrLogOut()->records(), changes / 4);
}

TEST_F(Host, AReactorOrACallbackMayDestroyTheConnection) {
  original.config->configIntfIs(ethernet(1));
  original.config->configIntfIs(ethernet(2));
  // The mounter is destroyed from within its own processing of a record. The sharer then notices
  // the loss and destroys itself from its callback.
  OnChange const hangUp(copy.config, [&] { mounter.reset(); });
  share({.onLost = [&](std::string const&) { sharer.reset(); }});
  mount();
  ASSERT_TRUE(eventually([&] { return !sharer; }));
  // The connection was gone after the first interface, so the second was never applied.
  EXPECT_EQ(copy.config->configIntf().size(), 1);
}

TEST_F(Host, AReactorThatRaisesEndsTheConnection) {
  original.config->configIntfIs(ethernet(1));
  // The exception must not escape into the event loop. Its message becomes the mounter's error,
  // and the sharer sees the connection end.
  OnChange const refuse(copy.config, [] { throw std::runtime_error("not here"); });
  share();
  mount();
  ASSERT_TRUE(eventually([&] { return sharer->lost(); }));
  EXPECT_EQ(mounter->error(), "not here");
}

TEST_F(Host, HalfARecordAtTheEndIsAnError) {
  share();
  // The length is given explicitly because the data starts with a zero byte, at which a C string
  // would end.
  ASSERT_EQ(::write(sockets.far.get(), "\0\x20half", 6), 6);
  ::shutdown(sockets.far.get(), SHUT_WR);
  ASSERT_TRUE(eventually([&] { return sharer->lost(); }));
  EXPECT_THAT(sharer->error(), HasSubstr("within a record"));
}

TEST_F(Host, WrongArgumentsAreRefusedAtOnce) {
  Zet::Ptr const intf = original.config->configIntfIs(ethernet(1));
  // The lists hold a null, an interface next to the configuration that contains it, and the
  // configurations of two different trees.
  for (Connection::Roots const& roots : std::vector<Connection::Roots>{
           {nullptr}, {original.config, intf}, {original.config, copy.config}}) {
    // A fresh pair is used for each attempt, which leaves the fixture's own sockets for the calls
    // below.
    EXPECT_THROW(sharer = Connection::share(Sockets().near, roots), Zet::RangeException);
  }
  EXPECT_THROW(share({.bufferSize = 1000}), Zet::RangeException);
  EXPECT_THROW(mounter = Connection::mount(Sockets(SOCK_DGRAM).near), Orvo::SystemException);
  EXPECT_THROW(mounter = Connection::mount(Orvo::Fd()), Orvo::SystemException);
}

TEST_F(Host, AStaticConnectionSendsWhatItOwesAtExit) {
  auto const changeAndExit = [&] {
    // A static object is destroyed by std::exit, which does not unwind the stack, so the fixture's
    // trees are still there when the connection sends its rest.
    static auto const link =
        Connection::share(std::move(sockets.near), original.roots(), {.coalesce = true});
    for (unsigned const n : {1, 2}) {
      // The flush comes before the change, so the first interface goes out with the second flush,
      // while the second interface is still owed when the process exits.
      link->flush();
      original.config->configIntfIs(ethernet(n));
    }
    std::exit(0);
  };
  EXPECT_EXIT(changeAndExit(), testing::ExitedWithCode(0), "");
  // The statement above ran in a child process, so this process still holds the near end open.
  // Unless it is closed here, the mounter would never see the end of the stream.
  sockets.near.reset();
  mount();
  ASSERT_TRUE(eventually([&] { return mounter->lost(); }));
  EXPECT_EQ(copy.config->configIntf().size(), 2);
}

// A peer that reads as fast as it can keeps neither waiting for the rest of a large resync.
TEST_F(Host, FlushingAndClosingSendOneBufferAtMost) {
  for (unsigned n = 0; n < 20000; ++n)
    original.config->configIntfIs(ethernet(n));
  // The reader runs until read returns 0, which happens once the sharer has closed its end.
  std::thread reader([&] {
    std::array<char, 1 << 16> bytes;
    while (::read(sockets.far.get(), bytes.data(), bytes.size()) > 0) {
    }
  });
  std::size_t const buffer = Zet::NboAttrLog::Out::minCapacity;
  // Records are at least this long, and so cannot be more than this many in one buffer.
  std::size_t const recordsInABuffer = buffer / Zet::NboAttrLog::emptyRecordSize;
  share({.bufferSize = buffer});
  // Held separately so that the records can still be counted after the connection is destroyed.
  Zet::Ptr const out = sharer->nboAttrLogOut();
  sharer->flush();
  EXPECT_LE(out->records(), recordsInABuffer);
  sharer->flush();
  EXPECT_LE(out->records(), 2 * recordsInABuffer);
  sharer.reset();
  EXPECT_LE(out->records(), 3 * recordsInABuffer);
  // The join must follow the reset, or the reader would wait for more data forever. The checks
  // above are EXPECTs, since a return that skipped the join would end the program in the thread's
  // destructor.
  reader.join();
}

class TwoProcesses : public testing::TestWithParam<Deferral> {};

// In each round the copy reconnects with what it had, both sides change at random, and the copy's
// process is stopped for part of the time.
TEST_P(TwoProcesses, EndEqualThroughStallsAndReconnections) {
  // The pairs for all rounds are made before the second process starts, so that both processes
  // have them.
  std::array<Sockets, 3> rounds;
  Options const options{.bufferSize = Zet::NboAttrLog::Out::minCapacity, .deferral = GetParam()};
  std::mt19937 random(seed());
  auto const change = [&](ReplicatedTrees& trees) {
    for (int i = 0; i < 1000; ++i) {
      trees.changeAtRandom(random);
      EventLoop::poll();
      ASSERT_FALSE(trees.hasTornString());
    }
  };

  auto const mountAndChange = [&](Channel const& parent) {
    // Both processes start from the same generator state. Skipping one number keeps the copy from
    // making the same changes as the original.
    random.discard(1);
    ReplicatedTrees copy;
    for (Sockets& round : rounds) {
      auto const link = Connection::mount(std::move(round.far), copy.roots(), options);
      ASSERT_TRUE(eventually([&] { return link->inStep(); }));
      parent.send("in step");
      change(copy);
      ASSERT_TRUE(eventually([&] { return link->drained(); }));
      parent.send("done");
      // The parent closes its end only after it has heard "done" and drained its own side, so the
      // text sent next is the final state of the round.
      ASSERT_TRUE(eventually([&] { return link->lost(); }));
      parent.send(copy.text());
    }
  };
  Process child(mountAndChange, {rounds[0].far.get(), rounds[1].far.get(), rounds[2].far.get()});

  ReplicatedTrees original;
  for (Sockets& round : rounds) {
    // Made while no connection exists, so the copy comes back with outdated contents and has to be
    // resynchronized.
    change(original);
    auto link = Connection::share(std::move(round.near), original.roots(), options);
    ASSERT_EQ(child.receive(), "in step");
    change(original);
    // The changes made between stop and resume pile up against a process that does not read.
    child.stop();
    change(original);
    child.resume();
    ASSERT_EQ(child.receive(), "done");
    ASSERT_TRUE(eventually([&] { return link->drained(); }));
    link.reset();
    EXPECT_EQ(child.receive(), original.text());
  }
  EXPECT_EQ(child.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(, TwoProcesses, deferrals, nameOfDeferral);

} // namespace
