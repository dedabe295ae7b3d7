// Both sleepers answer with the time at which they woke, on the clock that all processes share.

#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"

#include <unistd.h>

namespace Bench {
namespace {

namespace EventLoop = Orvo::Platform::EventLoop;

constexpr std::size_t wakesInARound = 1000;

/// Long enough for a process that has just answered to be asleep again.
constexpr double pause = 0.001;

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

void sleepInRead(Channel& parent, Orvo::Fd const& socket) {
  for (char byte = 0; ::read(socket.get(), &byte, 1) == 1;) {
    double const woken = Orvo::time();
    parent.send(woken);
    parent.send(byte);
  }
}

double timeWake(Child& sleeper, double payload, auto const& wake) {
  EventLoop::runUntil([] { return false; }, pause);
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
  Child plain([&](Channel& parent) { sleepInRead(parent, sockets.second); });

  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, workload.shuffled(0, 0));
  shadow.send();
  shadow.receive();

  Samples ours, other;
  for (int round = 1; round <= rounds; ++round) {
    Records changes = workload.shuffled(round, round);
    changes.resize(workload.scaled(wakesInARound));
    Samples throughTable, throughSocket;
    for (Source const& change : changes) {
      throughTable.push_back(
          timeWake(shadow, change.expiryTime(), [&] { writer->sourceIs(change); }));
      throughSocket.push_back(timeWake(plain, 'x', [&] {
        Orvo::checked("write", "socket", [&] { return ::write(sockets.first.get(), "x", 1); });
      }));
    }
    ours.push_back(median(throughTable));
    other.push_back(median(throughSocket));
  }
  report.ratio("wake-vs-socket", ours, other, 0.6);
}

} // namespace Bench
