// SPDX-License-Identifier: Apache-2.0
// What it costs to be the writer: in memory, at the worst moment, and while a reader floods it.

#include "Child.h"
#include "Scenarios.h"
#include "Tables.h"
#include <Glarn/RootPath.h>
#include <Mem/KickSocket.h>

#include <algorithm>
#include <optional>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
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
double timeTurningUpdates(Status& writer, Records const& records) {
  std::size_t written = 0;
  return secondsForEach(records, [&](Source const& record) {
    writer.sourceIs(record);
    if (++written % writesInATurn == 0)
      Orvo::Platform::EventLoop::poll();
  });
}

} // namespace

void compareFlood(Workload const& workload, Report& report) {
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
