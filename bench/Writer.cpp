// SPDX-License-Identifier: Apache-2.0
// What it costs to be the writer: in memory, at the worst moment, and while a reader floods it.

#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"
#include <Glarn/RootPath.h>
#include <Mem/KickSocket.h>
#include <Mem/WriterKickSm.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Bench {
namespace {

void shadowOnRequest(Channel& parent) {
  parent.receive();
  auto const shadow = mountConnectedShadow();
  parent.send();
  parent.receive();
}

/// The most that is seen after filling the table and after each of several passes of updates, which
/// take the queue of changes through both of its files.
double bytesPerSource(Workload const& workload, bool withStoppedShadow) {
  Directory const directory;
  std::optional<Child> shadow;
  if (withStoppedShadow)
    shadow.emplace(shadowOnRequest);

  double const before = privateBytes();
  auto const writer = mount(ZetGlarn::writer);
  if (shadow) {
    shadow->send();
    shadow->receive();
    shadow->stop();
  }

  double most = 0;
  for (int pass = 0; pass < 4; ++pass) {
    publish(*writer, workload.shuffled(pass, pass));
    Orvo::Platform::EventLoop::poll();
    most = std::max(most, privateBytes() - before + fileBytes(directory.path()));
  }
  check(writer->source().size() == workload.size(), "the table is not full");
  check(!shadow || !writer->sourceControl()->quiesced(), "the writer owes the shadow nothing");
  return most / static_cast<double>(workload.size());
}

double longestOf(Records const& records, auto const& operation) {
  double longest = 0;
  for (Source const& record : records)
    longest = std::max(longest, secondsFor([&] { operation(record); }));
  return longest;
}

using Kick = Mem::KickMessage::Kind;

Mem::KickSocket connectToWriter() {
  auto const reader = mount(ZetGlarn::reader);
  Glarn::RootPath const root(Orvo::defaultDebugHandler(), reader->sourceControl()->glarnName(),
                             false);
  Mem::KickSocket socket =
      Mem::KickSocket::connect(root.openDirectory().get(), Mem::KickSocket::fileName(root));
  check(socket.isOpen(), "a reader cannot reach the writer");
  return socket;
}

/// Sends progress as fast as the socket takes it until the parent's next word. Every message
/// raises the sequence by one, so each is news to the writer and none is a repetition that would
/// cost the reader its connection; the writer's own sequence stays far ahead. The word is looked
/// for between bursts, since a writer that reads as fast as this sends would never fill the socket.
void flood(Channel& parent, Mem::KickSocket const& socket, std::uint64_t& sequence) {
  constexpr int burst = 64;
  pollfd writable{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
  while (!parent.ready()) {
    for (int sent = 0;
         sent < burst && socket.send({.kind = Kick::progress, .sequence = sequence + 1}); ++sent)
      ++sequence;
    Mem::KickMessage answer;
    auto received = Mem::KickSocket::Received::message;
    while (received == Mem::KickSocket::Received::message)
      received = socket.receive(answer);
    check(received == Mem::KickSocket::Received::nothing,
          "the writer dropped a reader that broke no rule");
    Orvo::uninterrupted([&] { return ::poll(&writable, 1, 1); });
  }
}

/// Until the writer has read every message, which the parent's event loop lets it do.
void awaitDrained(Mem::KickSocket const& socket) {
  int unread = 0;
  for (double const until = Orvo::time() + patience; Orvo::time() < until;) {
    Orvo::checked("ioctl", "kick socket", [&] { return ::ioctl(socket.fd(), SIOCOUTQ, &unread); });
    if (unread == 0)
      return;
    ::usleep(1000);
  }
  check(false, "the writer does not read a flooding reader's messages");
}

/// A reader that reports once, at the sequence that the parent's word gives, and then says nothing
/// but, between two more words, floods the writer.
void reportThenFloodOnRequest(Channel& parent) {
  auto sequence = static_cast<std::uint64_t>(parent.receive());
  Mem::KickSocket const socket = connectToWriter();
  check(socket.send({.kind = Kick::report, .sequence = sequence}), "the writer does not listen");
  parent.send();
  for (;;) {
    parent.receive();
    flood(parent, socket, sequence);
    parent.receive();
    awaitDrained(socket);
    parent.send();
  }
}

/// Updates as a daemon makes them, turning the event loop between batches.
double timeTurningUpdates(Status& writer, Records const& records,
                          std::size_t inATurn = writesInATurn) {
  std::size_t written = 0;
  return secondsForEach(records, [&](Source const& record) {
    writer.sourceIs(record);
    if (++written % inATurn == 0)
      Orvo::Platform::EventLoop::poll();
  });
}

/// What a client does with each of its connections before it connects again.
enum class Misbehaviour { garbage, deaf, rising };

/// How long a client waits for the writer to hang up on it before it leaves by itself.
constexpr double hangUpWait = 0.01;

/// Waits for the hang-up until then at most, without spinning: the writer's costs are measured, not
/// a processor that the client takes from it.
bool hungUp(Mem::KickSocket const& socket, double until = 0) {
  pollfd closed{.fd = socket.fd(), .events = 0, .revents = 0};
  auto const wait = static_cast<int>(std::max(0.0, (until - Orvo::time()) * 1e3));
  return Orvo::uninterrupted([&] { return ::poll(&closed, 1, wait); }) == 1;
}

/// Sends as the socket takes it, waiting for room a little, and tells whether the message went.
bool sendSoon(Mem::KickSocket const& socket, Mem::KickMessage const& message, double until) {
  pollfd writable{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
  while (!socket.send(message)) {
    if (Orvo::time() > until || hungUp(socket))
      return false;
    Orvo::uninterrupted([&] { return ::poll(&writable, 1, 1); });
  }
  return true;
}

/// A packet that is no message, then the wait for the hang-up.
void sendGarbage(Mem::KickSocket const& socket, double until) {
  std::ignore = ::send(socket.fd(), "?", 1, MSG_NOSIGNAL);
  hungUp(socket, until);
}

/// Reports, then asks again and again to be woken, each time at a higher sequence so that none is
/// a repetition, and never reads an answer.
void sleepDeaf(Mem::KickSocket const& socket, double until) {
  if (!sendSoon(socket, {.kind = Kick::report}, until))
    return;
  for (std::uint64_t sequence = 1; Orvo::time() < until; ++sequence)
    if (!sendSoon(socket, {.kind = Kick::sleep, .sequence = sequence}, until))
      return;
}

/// Reports from the start of the queue and tells of progress, one notification at a time, reading
/// the answers; after as many messages as the writer bears in a row from a reader that repeats
/// itself, it leaves without waiting.
void rise(Mem::KickSocket const& socket, double until) {
  Mem::KickMessage answer;
  for (std::uint64_t sequence = 0; sequence <= Mem::WriterKickSm::repeatLimit; ++sequence) {
    Kick const kind = sequence == 0 ? Kick::report : Kick::progress;
    if (!sendSoon(socket, {.kind = kind, .sequence = sequence}, until))
      return;
    while (socket.receive(answer) == Mem::KickSocket::Received::message) {
    }
  }
}

/// A client of the writer's own user that connects, misbehaves and connects again, as fast as the
/// writer lets it, between two words of the parent. It answers the second with its connections.
void misbehaveOnRequest(Channel& parent) {
  parent.receive();
  auto const reader = mount(ZetGlarn::reader);
  Glarn::RootPath const root(Orvo::defaultDebugHandler(), reader->sourceControl()->glarnName(),
                             false);
  Orvo::Fd const directory = root.openDirectory();
  std::string const file = Mem::KickSocket::fileName(root);
  parent.send();
  for (;;) {
    auto const how = static_cast<Misbehaviour>(parent.receive());
    double connections = 0;
    while (!parent.ready()) {
      Mem::KickSocket const socket = Mem::KickSocket::connect(directory.get(), file);
      // The writer's queue of connections is full, and trying again at once would spin.
      if (!socket.isOpen()) {
        ::poll(nullptr, 0, 1);
        continue;
      }
      ++connections;
      double const until = Orvo::time() + hangUpWait;
      switch (how) {
      case Misbehaviour::garbage:
        sendGarbage(socket, until);
        break;
      case Misbehaviour::deaf:
        sleepDeaf(socket, until);
        break;
      case Misbehaviour::rising:
        rise(socket, until);
        break;
      }
    }
    parent.receive();
    parent.send(connections);
  }
}

/// Until the writer has dealt with every connection that a client has left behind, those that
/// wait for their turn too.
void settle(Status& writer) {
  auto const counters = [&] { return writer.sourceControl()->writerCounters(); };
  for (std::uint32_t seen = ~0U;
       seen != counters().kickStat1 || counters().kickStat1 != counters().kickStat2;) {
    seen = counters().kickStat1;
    Orvo::Platform::EventLoop::runUntil([] { return false; }, 0.05);
  }
}

void compareFloodByOneReader(Workload const& workload, Report& report) {
  Directory const directory;
  Child reader(reportThenFloodOnRequest);
  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, workload.shuffled(0, 0));
  reader.send(static_cast<double>(writer->sourceControl()->sequence()));
  reader.receive();
  auto const readers = [&] { return writer->sourceControl()->writerCounters().readers; };
  check(Orvo::Platform::EventLoop::runUntil([&] { return readers() == 1; }, patience),
        "the reader was not admitted");

  Samples quiet, flooded;
  for (int round = 0; round < rounds; ++round) {
    quiet.push_back(timeTurningUpdates(*writer, workload.shuffled(2 * round + 1, 1)));
    reader.send();
    flooded.push_back(timeTurningUpdates(*writer, workload.shuffled(2 * round + 2, 2)));
    reader.send();
    reader.receive();
  }
  check(readers() == 1 && writer->sourceControl()->writerCounters().kickStat2 == 0,
        "the writer dropped a reader that broke no rule");
  report.ratio({"flood-vs-quiet",
                "update, turning the event loop, while a reader floods the writer",
                "the same beside a reader that says nothing", 0.9},
               flooded, quiet);
}

void compareMisbehaviour(Workload const& workload, Report& report) {
  Directory const directory;
  Child client(misbehaveOnRequest);
  auto const writer = mount(ZetGlarn::writer);
  publish(*writer, workload.shuffled(0, 0));
  client.send();
  client.receive();
  auto const accepts = [&] { return writer->sourceControl()->writerCounters().kickStat1; };

  struct Case {
    Misbehaviour how;
    std::size_t inATurn;
    std::string_view name;
    std::string_view what;
  };
  constexpr Case cases[] = {
      {Misbehaviour::garbage, 64, "garbage-64-vs-quiet",
       "update, turning the event loop every 64, while a client sends garbage and reconnects"},
      {Misbehaviour::deaf, 64, "deaf-64-vs-quiet",
       "the same while a client never reads and reconnects"},
      {Misbehaviour::rising, 64, "rising-64-vs-quiet",
       "the same while a client raises its sequence by one and reconnects"},
      {Misbehaviour::garbage, writesInATurn, "garbage-1000-vs-quiet",
       "update, turning the event loop every 1,000, while a client sends garbage and reconnects"},
      {Misbehaviour::deaf, writesInATurn, "deaf-1000-vs-quiet",
       "the same while a client never reads and reconnects"},
      {Misbehaviour::rising, writesInATurn, "rising-1000-vs-quiet",
       "the same while a client raises its sequence by one and reconnects"},
  };
  int seed = 0;
  for (Case const& each : cases) {
    Samples quiet, hostile;
    double tried = 0, accepted = 0, seconds = 0;
    for (int round = 0; round < rounds; ++round) {
      ++seed;
      quiet.push_back(timeTurningUpdates(*writer, workload.shuffled(seed, 1), each.inATurn));
      client.send(static_cast<double>(each.how));
      std::uint32_t const before = accepts();
      double const start = Orvo::time();
      hostile.push_back(timeTurningUpdates(*writer, workload.shuffled(seed, 2), each.inATurn));
      seconds += Orvo::time() - start;
      accepted += accepts() - before;
      client.send();
      tried += client.receive();
      settle(*writer);
    }
    report.ratio({each.name, each.what, "the same with no client", 0.9}, hostile, quiet);
    fmt::print("{:<34}{:>7.0f}  connections a second, {:.0f} accepted\n", "", tried / seconds,
               accepted / seconds);
  }
}

} // namespace

void compareFlood(Workload const& workload, Report& report) {
  compareFloodByOneReader(workload, report);
  compareMisbehaviour(workload, report);
}

void measureMemory(Workload const& workload, Report& report) {
  report.amount({"bytes-per-source", "bytes of memory and files for each source", "", 100},
                bytesPerSource(workload, false));
  report.amount({"bytes-per-source-stopped-shadow", "the same while a shadow is stopped", "", 145},
                bytesPerSource(workload, true));
}

// Four times the workload is four times the tables' configured size by default: the fill then
// passes that size and every growth beyond it, and the emptying every shrink on the way down.
void measureLongestWrite(Workload const& workload, Report& report) {
  Workload const beyond(4 * workload.groups());
  std::string const upTo = grouped(static_cast<double>(beyond.size()));
  Samples insert, update, remove;
  for (int round = 0; round < rounds; ++round) {
    Directory const directory;
    auto const writer = mount(ZetGlarn::writer);
    auto const write = [&](Source const& record) { writer->sourceIs(record); };
    auto const erase = [&](Source const& record) { writer->sourceDel(record.key()); };
    insert.push_back(longestOf(beyond.shuffled(0, 0), write));
    update.push_back(longestOf(beyond.shuffled(1, 1), write));
    check(writer->source().size() == beyond.size(), "the table is not full");
    remove.push_back(longestOf(beyond.shuffled(1, 2), erase));
    check(writer->source().empty(), "the table is not empty");
  }
  std::string const inserting = "the longest insertion from empty to " + upTo + ", ms";
  std::string const updating = "the longest update at " + upTo + ", ms";
  std::string const removing = "the longest removal from " + upTo + " to empty, ms";
  report.amount({"longest-insert-ms", inserting, "", 50}, median(insert) * 1e3);
  report.amount({"longest-update-ms", updating, "", 50}, median(update) * 1e3);
  report.amount({"longest-remove-ms", removing, "", 50}, median(remove) * 1e3);
}

} // namespace Bench
