// SPDX-License-Identifier: Apache-2.0
#include <support/ReplicatedTrees.h>

#include <fmt/core.h>

#include <array>

namespace Testing {

using namespace Routing::Mld;

namespace {

// An access list repeats one letter, which tells its length. The lengths lie around those of a
// piece and of a buffer, and come twice so that length alone cannot tell two values apart.
constexpr std::array<std::size_t, 10> lengths{0,     5,     16000, 16001,  16001,
                                              40000, 40000, 7,     150000, 150000};

// Copies share one generator through the reference, so passing it by value still advances a single
// sequence. A roll lies between 0 and sides - 1.
struct Dice {
  std::mt19937& random;
  unsigned operator()(unsigned sides) const { return random() % sides; }
};

// The ranges are small, so a setter is often given the value that is already there. One call
// changes one attribute.
void changeQuerier(QuerierConfig& querier, Dice roll) {
  switch (roll(9)) {
  case 0:
    return querier.robustnessIs(roll(4));
  case 1:
    return querier.queryIntervalIs(124 + roll(3));
  case 2:
    return querier.queryResponseIntervalIs(9 + roll(3));
  // Gives 0, 0.25 or 0.5, so fractions of a second occur too.
  case 3:
    return querier.startupQueryIntervalIs(roll(3) / 4.0);
  case 4:
    return querier.startupQueryCountIs(roll(4));
  case 5:
    return querier.lastListenerQueryIntervalIs(roll(3));
  case 6:
    return querier.querierVersionIs(MldVersion{roll(3)});
  case 7:
    return querier.lastListenerQueryCountIs(roll(4) - 1);
  default:
    return querier.addRandomDelayToTimerIs(roll(2));
  }
}

// Three groups and four sources are few enough for additions and deletions to hit the same
// entries. Six of the ten choices set a source and three delete something.
void changeStaticConfig(StaticConfig& config, Dice roll) {
  if (roll(25) == 0)
    return void(config.staticGroupConfigDel());
  Zet::Ptr const groups = config.staticGroupConfigIs(roll(25) == 0 ? "rare" : "usual");
  Bexa::Ip6Addr const group = address(roll(3));
  switch (roll(10)) {
  case 0:
    return void(groups->sourceByGroupDel(group));
  case 1:
    return groups->sourceByGroupNotify(group);
  case 2:
  case 3:
    return void(groups->sourceByGroupIs(group)->sourceAddrDel(address(roll(4))));
  default:
    return groups->sourceByGroupIs(group)->sourceAddrIs(address(roll(4)), roll(2));
  }
}

void changeConfig(IntfConfig& config, Dice roll) {
  Bexa::IntfId const intfId = ethernet(roll(3));
  if (roll(20) == 0)
    return void(config.configIntfDel(intfId));
  Zet::Ptr const intf = config.configIntfIs(intfId);
  // Of 24 choices, one deletes the static part and one the querier, 2 and 3 set the enabled flag,
  // 4 to 7 the access list, 8 to 13 change the querier and the last ten the static part.
  unsigned const choice = roll(24);
  if (choice == 0) {
    intf->staticConfigDel();
  } else if (choice == 1) {
    intf->querierConfigDel();
  } else if (choice < 4) {
    intf->enabledIs(roll(2));
  } else if (choice < 8) {
    unsigned const letter = roll(lengths.size());
    // The letter is the index into the lengths: 2 gives 16000 times 'c', while 3 and 4 give 16001
    // times 'd' or 'e'. hasTornString() relies on this pairing.
    intf->staticAccessListIs(std::string(lengths[letter], static_cast<char>('a' + letter)));
  } else if (choice < 14) {
    changeQuerier(*intf->querierConfigIs(roll(10) == 0 ? "rare" : "usual"), roll);
  } else {
    changeStaticConfig(*intf->staticConfigIs(), roll);
  }
}

/// A time of a request, including -0.0, which a copy must hold as such.
double anyTime(Dice roll) {
  constexpr std::array<double, 3> times{0.0, -0.0, 1.0};
  return times.at(roll(times.size()));
}

// The name has 0, 50 or 100 letters, so the empty name is one of the three keys.
L3::VrfName anyVrf(Dice roll) { return Zet::String(std::string(50 * roll(3), 'v')); }

void changeClear(ClearConfigByVrf& clear, Dice roll) {
  // Drawn before the choice, so that deletions and changes pick from the same three names.
  L3::VrfName const vrf = anyVrf(roll);
  switch (roll(6)) {
  case 0:
    return void(clear.clearConfigDel(vrf));
  case 1:
    return clear.clearConfigIs(vrf)->groupAddrIs(address(roll(3)));
  case 2:
    return clear.clearConfigIs(vrf)->sourceAddrIs(address(roll(3)));
  case 3:
    return clear.clearConfigIs(vrf)->intfIdIs(ethernet(roll(3)));
  case 4:
    return clear.clearConfigIs(vrf)->clearMembershipRequestTimeIs(anyTime(roll));
  default:
    return clear.clearConfigIs(vrf)->clearStatsRequestTimeIs(anyTime(roll));
  }
}

void changeCleared(ClearStatusByVrf& cleared, Dice roll) {
  L3::VrfName const vrf = anyVrf(roll);
  switch (roll(3)) {
  case 0:
    return void(cleared.clearStatusDel(vrf));
  case 1:
    return cleared.clearStatusIs(vrf)->lastMembershipClearTimeIs(anyTime(roll));
  default:
    return cleared.clearStatusIs(vrf)->lastStatsClearTimeIs(anyTime(roll));
  }
}

std::string textOf(QuerierConfig const& q) {
  return fmt::format("  querier {} {} {} {} {} {} {} {} {} {}\n", q.name().view(), q.robustness(),
                     q.queryInterval(), q.queryResponseInterval(), q.startupQueryInterval(),
                     q.startupQueryCount(), q.lastListenerQueryInterval(), q.querierVersion(),
                     q.lastListenerQueryCount(), q.addRandomDelayToTimer());
}

std::string textOf(StaticConfig const& config) {
  Zet::Ptr const groups = config.staticGroupConfig();
  // Without a group configuration the line bears no name, which sets it apart from one that is
  // present but has no groups.
  if (!groups)
    return "  static\n";
  std::string text = fmt::format("  static {}\n", groups->name().view());
  for (auto const& [group, sources] : groups->sourceByGroup()) {
    text += fmt::format("    {}:", group);
    for (auto const& [source, flag] : sources->sourceAddr())
      text += fmt::format(" {}={}", source, flag);
    text += '\n';
  }
  return text;
}

} // namespace

Bexa::IntfId ethernet(unsigned number) { return Bexa::IntfId(fmt::format("ethernet{}", number)); }

// The number fills the address from its last byte backwards, behind the prefix ff0e. For 258 the
// last two bytes become 1 and 2, which gives ff0e::102, and 0 leaves the bare prefix.
Bexa::Ip6Addr address(unsigned number) {
  Bexa::Ip6Addr::Bytes bytes{0xff, 0x0e};
  for (std::size_t i = 15; number != 0; number >>= 8)
    bytes[i--] = number;
  return Bexa::Ip6Addr(bytes);
}

std::string ReplicatedTrees::text() const {
  std::string text;
  for (auto const& [intfId, intf] : config->configIntf()) {
    Zet::String const& list = intf->staticAccessList();
    // A list may have 150000 letters, so its size and hash stand for it in the text.
    text += fmt::format("{} {} {} {:x}\n", intfId, intf->enabled(), list.size(), list.hash());
    if (intf->querierConfig())
      text += textOf(*intf->querierConfig());
    if (intf->staticConfig())
      text += textOf(*intf->staticConfig());
  }
  for (auto const& [vrf, c] : clear->clearConfig()) {
    // Times are formatted with their sign, so 0.0 and -0.0 give different texts.
    text += fmt::format("clear {} {} {} {} {} {}\n", vrf, c->groupAddr(), c->sourceAddr(),
                        c->intfId(), c->clearMembershipRequestTime(), c->clearStatsRequestTime());
  }
  for (auto const& [vrf, c] : cleared->clearStatus()) {
    text += fmt::format("cleared {} {} {}\n", vrf, c->lastMembershipClearTime(),
                        c->lastStatsClearTime());
  }
  return text;
}

// Eight of ten rolls go to the interface configuration, the largest tree, and one each to the
// clear requests and their status. Each call makes one random step in one tree.
void ReplicatedTrees::changeAtRandom(std::mt19937& random) {
  Dice const roll{random};
  switch (roll(10)) {
  case 0:
    return changeClear(*clear, roll);
  case 1:
    return changeCleared(*cleared, roll);
  default:
    return changeConfig(*config, roll);
  }
}

bool ReplicatedTrees::hasTornString() const {
  for (auto const& [intfId, intf] : config->configIntf()) {
    std::string_view const list = intf->staticAccessList();
    // An empty list has no first letter to look up, and the default need not follow the rule of
    // one repeated letter.
    if (list.empty() || list == ConfigIntf::staticAccessListDefault())
      continue;
    // The first letter gives the length that the list must have. The list without its first letter
    // equals the list without its last only if all letters are the same. So a mix of 'd' and 'e'
    // is found although both have length 16001. A first letter outside 'a' to 'j' makes at()
    // throw.
    if (list.size() != lengths.at(list[0] - 'a') ||
        list.substr(1) != list.substr(0, list.size() - 1))
      return true;
  }
  return false;
}

} // namespace Testing
