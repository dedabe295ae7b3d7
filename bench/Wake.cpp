// SPDX-License-Identifier: Apache-2.0
// Both sleepers answer with the time at which they woke, on the clock that all processes share.
// Each wake-up is one sample, and the figures are taken over all of them.

#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace Bench {
namespace {

namespace EventLoop = Orvo::Platform::EventLoop;

constexpr std::size_t wakesInARound = 10'000;

/// Long enough for a process that has just answered to be asleep again, and short enough that a
/// virtual machine's processor is still polling rather than halted, so that the time is the
/// sleeper's and not the hypervisor's.
constexpr double pause = 100e-6;

class Sleeper final : public Status::NotifieeConst {
public:
  Sleeper(Zet::Ptr<Status> const& shadow, Channel& parent) : parent_(parent) {
    notifierIs(shadow);
    isRegisteredNotifieeIs(true);
  }

private:
  void onSource(SourceKey const& key) override {
    double const woken = Orvo::time();
    parent_.send(woken);
    parent_.send(notifier()->source(key).expiryTime());
  }

  Channel& parent_;
};

void sleepAsShadow(Channel& parent) {
  parent.receive();
  auto const shadow = mountConnectedShadow();
  Sleeper const sleeper(shadow, parent);
  parent.send();
  EventLoop::run();
}

/// Sleeps in `epoll_wait` as the shadow's event loop does.
void sleepInEpoll(Channel& parent, Orvo::Fd const& socket) {
  Orvo::Fd const epoll(Orvo::checked("epoll_create1", "", [] { return ::epoll_create1(0); }));
  epoll_event wanted{.events = EPOLLIN, .data = {}};
  Orvo::checked("epoll_ctl", "socket",
                [&] { return ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, socket.get(), &wanted); });
  for (;;) {
    epoll_event ready{};
    if (Orvo::uninterrupted([&] { return ::epoll_wait(epoll.get(), &ready, 1, -1); }) != 1)
      continue;
    char byte = 0;
    if (::read(socket.get(), &byte, 1) != 1)
      return;
    double const woken = Orvo::time();
    parent.send(woken);
    parent.send(byte);
  }
}

/// Serves the event loop meanwhile, without sleeping.
void pauseAwake() {
  for (double const until = Orvo::time() + pause; Orvo::time() < until;)
    EventLoop::poll();
}

double timeWake(Child& sleeper, double payload, auto const& wake) {
  pauseAwake();
  double const start = Orvo::time();
  wake();
  double const woken = sleeper.receive();
  check(sleeper.receive() == payload, "a sleeper woke to something that was not sent");
  return woken - start;
}

} // namespace

void compareWake(Workload const& workload, Report& report) {
  Directory const directory;
  auto const sockets = socketPair();
  Child shadow(sleepAsShadow);
  Child plain([&](Channel& parent) { sleepInEpoll(parent, sockets.second); });

  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, workload.shuffled(0, 0));
  shadow.send();
  shadow.receive();

  Samples ours, other;
  for (int round = 1; round <= rounds; ++round) {
    Records changes = workload.shuffled(round, round);
    changes.resize(workload.scaled(wakesInARound));
    for (Source const& change : changes) {
      ours.push_back(timeWake(shadow, change.expiryTime(), [&] { writer->sourceIs(change); }));
      other.push_back(timeWake(plain, 'x', [&] {
        Orvo::checked("write", "socket", [&] { return ::write(sockets.first.get(), "x", 1); });
      }));
    }
  }
  constexpr std::string_view peer = "one byte to a process asleep in `epoll_wait`";
  report.ratio({"wake-vs-socket", "a write reaching a sleeping shadow, median", peer, 0.8},
               median(ours), median(other));
  report.ratio({"wake-p10-vs-socket", "the same, tenth percentile", "the same", 0.8},
               tenthPercentile(ours), tenthPercentile(other));
}

} // namespace Bench
