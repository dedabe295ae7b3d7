// SPDX-License-Identifier: Apache-2.0
// Change number n, from 1 up, sets the query interval of interface n modulo 16 to n. Either peer
// answers when it has applied the last one, with the sum of the values that it applied.

#include "Child.h"
#include "Scenarios.h"
#include <Mld/MldConfig.h>
#include <Zet/NboAttrLog/Connection.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace Bench {
namespace {

namespace EventLoop = Orvo::Platform::EventLoop;
namespace Mld = Routing::Mld;
using Zet::NboAttrLog::Connection;

constexpr std::size_t changesInARound = 1'000'000;
constexpr std::size_t interfaces = Status::numIntfs();

/// The owner returns to its event loop after so many changes. If it outran the connection's buffer,
/// changes would be merged and the peer would have fewer to apply.
constexpr std::size_t changesInATurn = 1000;

std::string intfName(std::size_t index) { return fmt::format("ethernet{}", index + 1); }

/// A peer's account of the changes that it has applied.
class Tally {
public:
  Tally(Channel& owner, std::size_t changes) : owner_(owner), last_(static_cast<double>(changes)) {}

  void add(double value) {
    sum_ += value;
    if (value == last_)
      owner_.send(sum_);
  }

private:
  Channel& owner_;
  double last_;
  double sum_ = 0;
};

/// Returns the mean time of a change, up to the peer's answer.
double timeChanges(Child& peer, std::size_t changes, auto const& change) {
  peer.receive();
  double sum = 0;
  double const seconds = secondsFor([&] {
    for (std::size_t number = 1; number <= changes; ++number)
      change(number);
    sum = peer.receive();
  });
  auto const count = static_cast<double>(changes);
  check(sum == count * (count + 1) / 2, "the peer did not apply each change once");
  return seconds / count;
}

class IntervalReactor final : public Mld::QuerierConfig::NotifieeConst {
public:
  IntervalReactor(Zet::Ptr<Mld::QuerierConfig> const& querier, Tally& tally) : tally_(tally) {
    notifierIs(querier);
    isRegisteredNotifieeIs(true);
  }

private:
  void onQueryInterval() override { tally_.add(notifier()->queryInterval()); }

  Tally& tally_;
};

void keepCopy(Channel& owner, Orvo::Fd socket, std::size_t changes) {
  auto const copy = Mld::intfConfigFactory("mld");
  auto const link = Connection::mount(std::move(socket), {copy});
  check(EventLoop::runUntil([&] { return link->inStep(); }, patience), "no copy arrived");
  Tally tally(owner, changes);
  std::deque<IntervalReactor> reactors;
  for (auto const& [intfId, intf] : copy->configIntf())
    reactors.emplace_back(intf->querierConfig(), tally);
  owner.send();
  EventLoop::run();
}

double timeReplication(std::size_t changes) {
  auto sockets = socketPair();
  Child peer([&](Channel& owner) { keepCopy(owner, std::move(sockets.second), changes); });

  auto const config = Mld::intfConfigFactory("mld");
  std::array<Zet::Ptr<Mld::QuerierConfig>, interfaces> queriers;
  for (std::size_t i = 0; i < interfaces; ++i) {
    Bexa::IntfId const intfId(intfName(i));
    queriers[i] = config->configIntfIs(intfId)->querierConfigIs("querier");
    queriers[i]->queryIntervalIs(0);
  }
  auto const link = Connection::share(std::move(sockets.first), {config});

  return timeChanges(peer, changes, [&](std::size_t number) {
    queriers[number % interfaces]->queryIntervalIs(static_cast<double>(number));
    if (number % changesInATurn == 0)
      check(EventLoop::runUntil([&] { return link->drained(); }, patience), "the peer is stuck");
  });
}

/// What a hand-made protocol would send: the key of the changed object, and the value.
struct Message {
  std::array<char, 24> intf{};
  double queryInterval = 0;

  std::string_view intfName() const { return {intf.data(), ::strnlen(intf.data(), intf.size())}; }
};

/// The querier settings of one interface, as a daemon without the library would keep them.
struct QuerierSettings {
  double queryInterval = 0;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>()(name);
  }
};

/// The peer's copy: keyed by interface name, and telling a callback of each value that changes, as
/// the library's copy tells its reactors.
class SettingsCopy {
public:
  using Callback = std::function<void(std::string_view intf, QuerierSettings const&)>;

  explicit SettingsCopy(Callback onChange) : onChange_(std::move(onChange)) {
    for (std::size_t i = 0; i < interfaces; ++i)
      settings_.emplace(intfName(i), QuerierSettings{});
  }

  void apply(Message const& message) {
    auto const found = settings_.find(message.intfName());
    check(found != settings_.end(), "a change names no interface");
    if (found->second.queryInterval == message.queryInterval)
      return;
    found->second.queryInterval = message.queryInterval;
    onChange_(found->first, found->second);
  }

private:
  std::unordered_map<std::string, QuerierSettings, NameHash, std::equal_to<>> settings_;
  Callback onChange_;
};

/// Takes as many messages with one call as have arrived. A message may arrive in two pieces when a
/// batch outruns the socket's buffer, so a piece waits for the rest.
void applyMessages(Channel& owner, Orvo::Fd const& socket, std::size_t changes) {
  Tally tally(owner, changes);
  SettingsCopy copy([&](std::string_view, QuerierSettings const& settings) {
    tally.add(settings.queryInterval);
  });
  std::array<Message, 4096> messages;
  auto* const bytes = reinterpret_cast<char*>(messages.data());
  std::size_t held = 0;
  owner.send();
  for (ssize_t got = 0; (got = ::read(socket.get(), bytes + held, sizeof messages - held)) > 0;) {
    held += static_cast<std::size_t>(got);
    std::size_t const whole = held / sizeof(Message);
    for (Message const& message : std::span(messages).first(whole))
      copy.apply(message);
    held -= whole * sizeof(Message);
    std::memmove(bytes, bytes + whole * sizeof(Message), held);
  }
}

/// Sends the changes of a turn with one `write`, as the library sends all that a turn wrote with
/// one `sendmsg`; with a turn of one change, it writes each change by itself. Like the library's
/// owner, it changes its own copy first.
double timeWrites(std::size_t changes, std::size_t changesInAWrite) {
  auto const sockets = socketPair();
  Child peer([&](Channel& owner) { applyMessages(owner, sockets.second, changes); });
  std::array<QuerierSettings, interfaces> own{};
  std::array<Message, interfaces> templates;
  for (std::size_t i = 0; i < interfaces; ++i)
    fmt::format_to_n(templates[i].intf.data(), templates[i].intf.size() - 1, "{}", intfName(i));
  std::vector<Message> batch;
  return timeChanges(peer, changes, [&](std::size_t number) {
    std::size_t const intf = number % interfaces;
    own[intf].queryInterval = static_cast<double>(number);
    batch.push_back(templates[intf]);
    batch.back().queryInterval = own[intf].queryInterval;
    if (batch.size() == changesInAWrite || number == changes) {
      std::span<char const> const bytes(reinterpret_cast<char const*>(batch.data()),
                                        batch.size() * sizeof(Message));
      for (std::size_t sent = 0; sent < bytes.size();)
        sent += Orvo::checked("write", "socket", [&] {
          return ::write(sockets.first.get(), bytes.data() + sent, bytes.size() - sent);
        });
      batch.clear();
    }
  });
}

} // namespace

void compareReplication(Workload const& workload, Report& report) {
  std::size_t const changes = workload.scaled(changesInARound);
  Samples ours, batched, single;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(timeReplication(changes));
    batched.push_back(timeWrites(changes, changesInATurn));
    single.push_back(timeWrites(changes, 1));
  }
  // A hand-made protocol for one attribute of one type can only be matched, not doubled, by records
  // that carry any change of any type.
  report.ratio({"replicate-vs-write", "a replicated change",
                fmt::format("a map keyed by name and a callback, {} changes a `write`",
                            grouped(static_cast<double>(changesInATurn))),
                1.0},
               ours, batched);
  report.ratio(
      {"replicate-vs-write-each", "the same", "one `write` for each change, unbatched", 2.0}, ours,
      single);
}

} // namespace Bench
