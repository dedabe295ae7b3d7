// SPDX-License-Identifier: Apache-2.0
#include <Glarn/BucketTable.h>
#include <Mld/MldCapi.h>
#include <Mld/MldCapi/TimeString.h>
#include <Zet/AllocTrackTypeInfo.h>
#include <Zet/Clock.h>
#include <Zet/GenericValue.h>
#include <cliprint/Printer.h>
#include <support/Captured.h>
#include <support/LogCapture.h>
#include <support/TableDir.h>

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

#include <unistd.h>

namespace Routing::Mld {
namespace {

using Bexa::IntfId;
using Bexa::Ip6Addr;
using Gmp::Glarn::FilterMode;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

// An expiry time of infinity stands for a timer that is not running: the text tables print it as
// N/A.
constexpr double infinity = std::numeric_limits<double>::infinity();
// The smallest 32-bit number that would turn negative if it were handled as signed. Printed as
// 2147483648, it shows that a column is unsigned.
constexpr std::uint32_t twoTo31 = 0x80000000;

/// A call of an entry point, with the descriptor and the format still open.
using Entry = std::function<void(std::uint32_t fd, std::uint32_t format)>;

// Runs an entry against a fresh capture and returns all that it wrote. Each call of text or json
// starts empty, while the renderer behind the entry stays the same.
std::string text(Entry const& entry) {
  Testing::Captured const out;
  entry(out.fd(), cliprint::text);
  return out.text();
}

std::string json(Entry const& entry) {
  Testing::Captured const out;
  entry(out.fd(), cliprint::json);
  return out.json();
}

/// Builds a renderer by its type name, and calls it through reflection.
Entry byName(std::string const& type, Zet::Arguments const& arguments, char const* entry,
             Zet::Arguments const& more = {}) {
  // The renderer is made here, once, and not at each call. The lambda holds it, so an entry that
  // is called twice works on one renderer and on whatever view that has kept.
  Zet::Generic const renderer = Zet::typeNode("Routing::Mld::" + type).construct(arguments);
  return [=](std::uint32_t fd, std::uint32_t format) {
    // Descriptor and format come first in each entry point, and what differs, such as the
    // statistics version, follows. Each call builds its own list because the two leading values
    // change.
    Zet::Arguments all{Zet::wrap(fd), Zet::wrap(format)};
    all.insert(all.end(), more.begin(), more.end());
    renderer->call(entry, all);
  };
}

Zet::Arguments wrapAll(auto const&... values) { return {Zet::wrap(values)...}; }

// Holds the tables of one VRF and turns them into entries that a test can run as text or as JSON.
// The helpers pass the pointers as they are when the helper is called, so a test that swaps a
// table has to ask for a new entry afterwards. A test fills the tables through the add functions
// and then compares whole outputs.
class Renderer : public testing::Test {
protected:
  // The defaults leave both filters open. The type decides which of the three tables is read: the
  // one from Gmp, the static or the dynamic one.
  Entry groups(GroupFilterType type, char const* intf = "", char const* group = "::") const {
    return byName("GroupRenderer",
                  wrapAll(vrf, type, IntfId(intf), Ip6Addr(group), gmp, dynamics, statics),
                  "render");
  }
  Entry summary(char const* intf = "") const {
    return byName("SummaryRenderer", wrapAll(vrf, IntfId(intf), dynamics, statics, queriers, ip6),
                  "render");
  }
  // The flag chooses between the two text layouts, expiry times or query parameters. The JSON is
  // the same for both.
  Entry querierInfo(bool parameters, char const* intf = "") const {
    return byName("QuerierInfoRenderer", wrapAll(vrf, IntfId(intf), parameters, queriers, config),
                  "renderQuerierInfo");
  }
  // The version goes along with the call and not into the constructor, unlike the choices of the
  // other renderers.
  Entry statistics(QuerierStatsMldVersion version) const {
    return byName("QuerierStatsRenderer", wrapAll(vrf, queriers), "renderQuerierStatus",
                  wrapAll(version));
  }

  static void addGroup(Glarn::Status& status, char const* intf, char const* group) {
    status.groupIs(Glarn::Group({IntfId(intf), Ip6Addr(group)}));
  }
  // Writes the source record alone. No group record is needed for it, and the renderer shows the
  // group anyway.
  static void addSource(Glarn::Status& status, char const* intf, char const* group,
                        char const* source, FilterMode mode = FilterMode::include) {
    Glarn::Source record({IntfId(intf), Ip6Addr(group), Ip6Addr(source)});
    record.filterModeIs(mode);
    status.sourceIs(record);
  }
  // Here the key starts with the source and ends with the interface, the reverse of the key in
  // addSource.
  void addMembership(char const* intf, char const* group, char const* source, FilterMode mode) {
    Gmp::Glarn::Membership record({Bexa::IpGenAddr(source), Bexa::IpGenAddr(group), IntfId(intf)});
    record.filterModeIs(mode);
    gmp->membershipIs(record);
  }
  // The state is a plain number so that a test can also store one outside the enumeration. Both
  // timers default to not running.
  void addQuerier(char const* intf, std::uint32_t state, double generalExpiry = infinity,
                  double otherExpiry = infinity) {
    Glarn::QuerierStatisticsRecord record{IntfId(intf)};
    record.stateIs(static_cast<QuerierStatus::QuerierState>(state));
    // The record's version is left unknown on purpose: the versions 1 and 2 in the expected tables
    // can then come from the configuration alone.
    record.querierVersionIs(versionUnknown);
    record.electedQuerierAddrIs(Ip6Addr("fe80::9"));
    record.robustnessIs(twoTo31);
    record.queryIntervalIs(125);
    record.queryResponseIntervalIs(0.1);
    record.startupQueryIntervalIs(31.25);
    record.generalQueryExpiryTimeIs(generalExpiry);
    record.otherQuerierExpiryTimeIs(otherExpiry);
    queriers->querierStatisticsRecordIs(record);
  }

  L3::VrfName const vrf = "red";
  // These pointers are not const, because some tests replace a table or take it away for a while.
  Zet::Ptr<Gmp::Glarn::Status> gmp = Gmp::Glarn::statusFactory("red");
  Zet::Ptr<Glarn::Status> dynamics = Glarn::statusFactory("red");
  Zet::Ptr<Glarn::Status> statics = Glarn::statusFactory("red");
  Zet::Ptr<Glarn::QuerierStatus> queriers = Glarn::querierStatusFactory("red");
  Zet::Ptr<Ip6::Status> ip6 = Zet::allocate<Ip6::Status>();
  Zet::Ptr<IntfConfig> config = intfConfigFactory("mld");
};

// The tables stay one line a row, trailing blanks and all.
// clang-format off
std::string const groupHeading =
  "Interface                      Group                                    Source                                   Filter Mode \n"
  "---------                      -----                                    ------                                   ----------- \n"
  "\n";
// The rows stand in numeric order: ethernet2 before ethernet10 and ff3e::9 before ff3e::10.
// Sorting the text would give the opposite in both cases.
std::string const groupRows[] = {
  "ethernet2                      ff3e::9                                  2001:db8:1111:2222:3333:4444:5555:6666   include     \n",
  "ethernet2                      ff3e::10                                 ::                                       exclude     \n",
  "ethernet10                     ff3e::9                                  2001:db8::1                              include     \n"};

std::string const summaryHeading =
  "Interface            IPv6 link-local address                  Group Count     Querier State  \n"
  "---------            ---------------------                    -----------     -------------  \n";
// Shows three ways to lack an address or a name: ethernet10 is unknown to the Ip6 status, vlan1 is
// known there without an address, and vlan2 has a state number without a name, which leaves the
// last column blank.
std::string const summaryRows[] = {
  "ethernet2            fe80::2                                  3               querier        \n",
  "ethernet10                                                    1               non-querier    \n",
  "vlan1                                                         0               init           \n",
  "vlan2                                                         0                              \n"};

std::string const informationHeading =
  "Interface        Querier                                  General    Other      Version   \n"
  "                                                          Query      Querier              \n"
  "                                                          Expiry     Expiry               \n"
  "---------        -------                                  ---------- ---------  -------   \n";
// For eth1 the general query is 1,000,000 seconds away, which is 11 days and 13 hours, and the
// other timer is not running. For eth2 a general expiry of 0 counts as unset and prints N/A, while
// a time long past prints 0:00:00.
std::string const informationRows[] = {
  "eth1             fe80::9                                  11d13h     N/A        1         \n",
  "eth2             fe80::9                                  N/A        0:00:00    2         \n"};

std::string const parametersHeading =
  "Interface     Robustness Query      Query      Startup    Startup    Last       Last      \n"
  "                         Interval   Response   Query      Query      Listener   Listener  \n"
  "                                    Interval   Interval   Count      Query      Query     \n"
  "                                                                     Interval   Count     \n"
  "---------     ---------- --------   ---------  ---------  -------    --------   --------  \n";
// The last three columns come from the configuration, 5, 1.5 and 7 for eth1 and the defaults 2, 1
// and 2 for eth2. The columns before them come from the status record.
std::string const parametersRows[] = {
  "eth1          2147483648 125        0.1        31.25      5          1.5        7         \n",
  "eth2          2147483648 125        0.1        31.25      2          1          2         \n"};

// Nearly every counter is a different power of two, so a number in the wrong column points to the
// field that it came from.
std::string const version1Table =
  "                               MLD Version 1 Statistics\n"
  "                              Received                    |          Sent\n"
  "Interface     GenQuery   GSQuery    Reports    Dones      |    GenQuery   GSQuery   \n"
  "--------------------------------------------------------------------------------\n"
  "eth1          32         64         2147483648 4096            1          2         \n";
std::string const version2Table =
  "                               MLD Version 2 Statistics\n"
  "                              Received                    |               Sent\n"
  "Interface     GenQuery   GSQuery    GSSQuery   Reports    |    GenQuery   GSQuery    GSSQuery  \n"
  "--------------------------------------------------------------------------------\n"
  "eth1          128        256        512        2147483655      4          8          16        \n";
// Reports are 2147483648 + 2147483655, which wraps at 32 bits to 7. Queries received are 32 + 128,
// the general ones of both versions; queries sent are 1 + 2 + 4 + 8 + 16 = 31.
std::string const totalsTable =
  "                       MLD Total (Version1 + Version2) Statistics\n"
  "                              Received                               |    Sent      \n"
  "Interface     Queries    Reports    Dones      Others     Errors     |    Queries   \n"
  "--------------------------------------------------------------------------------\n"
  "eth1          160        7          4096       4294967295 8192            31          \n";
// clang-format on

TEST_F(Renderer, GroupsComeInOrderFromTheChosenTableThroughTheFilters) {
  char const* const longSource = "2001:db8:1111:2222:3333:4444:5555:6666";
  // The same three rows are in the tables twice: all of them in the Gmp table, and divided between
  // the static and the dynamic one. They are added out of order, so the order in the output is the
  // renderer's own work.
  addMembership("ethernet10", "ff3e::9", "2001:db8::1", FilterMode::include);
  addMembership("ethernet2", "ff3e::10", "::", FilterMode::exclude);
  addMembership("ethernet2", "ff3e::9", longSource, FilterMode::include);
  addSource(*statics, "ethernet2", "ff3e::9", longSource);
  addSource(*dynamics, "ethernet10", "ff3e::9", "2001:db8::1");
  addSource(*dynamics, "ethernet2", "ff3e::10", "::", FilterMode::exclude);
  // A group without sources. It adds no row to the text, but the JSON below shows it with an empty
  // set of sources.
  addGroup(*dynamics, "vlan1", "ff02::1");

  auto const& row = groupRows;
  // Each entry is paired with the rows that must pass its filters. The last one has a type outside
  // the named ones, 7, and is served from the dynamic table.
  std::pair<Entry, std::string> const cases[] = {
      {groups(groupFilterTypeNone), row[0] + row[1] + row[2]},
      {groups(groupFilterTypeNone, "ethernet2"), row[0] + row[1]},
      {groups(groupFilterTypeNone, "", "ff3e::9"), row[0] + row[2]},
      {groups(groupFilterTypeNone, "ethernet2", "ff3e::9"), row[0]},
      {groups(groupFilterTypeStaticGroups), row[0]},
      {groups(groupFilterTypeDynamicGroups), row[1] + row[2]},
      {groups(static_cast<GroupFilterType>(7)), row[1] + row[2]},
  };
  for (auto const& [entry, rows] : cases)
    EXPECT_EQ(text(entry), groupHeading + rows);

  EXPECT_EQ(json(groups(groupFilterTypeDynamicGroups, "", "ff3e::10")),
            R"({"interfaces":{"ethernet2":{"groups":{"ff3e::10":)"
            R"({"sources":{"::":{"filterMode":"exclude"}}}}}}})");
  EXPECT_EQ(json(groups(groupFilterTypeDynamicGroups, "vlan1")),
            R"({"interfaces":{"vlan1":{"groups":{"ff02::1":{"sources":{}}}}}})");
}

TEST_F(Renderer, TheGroupViewKeepsWhatWasReadUntilItIsReplaced) {
  IntfId const intfId("vlan1");
  // The addresses ::1 and ::2 are short enough to occur inside others, as in ff02::1, so the text
  // is searched for them with a blank on either side.
  Ip6Addr const address("ff02::1"), first("::1"), second("::2");
  Glarn::Group group({intfId, address});
  // The four times are all different, so a value that landed in the wrong attribute would show in
  // the comparison below.
  group.creationTimeIs(1);
  group.expiryTimeIs(2);
  group.lastReporterIs(first);
  group.compatibilityVersionIs(version1);
  dynamics->groupIs(group);
  Glarn::Source source({intfId, address, first});
  source.creationTimeIs(3);
  source.expiryTimeIs(4);
  dynamics->sourceIs(source);

  // The Gmp and static tables may be null here, since a renderer for dynamic groups does not read
  // them.
  auto const renderer =
      groupRendererFactory(vrf, groupFilterTypeDynamicGroups, {}, {}, nullptr, dynamics, nullptr);
  // Puts ::1 into the view while the table still has it. The table is then emptied and given ::2
  // instead.
  renderer->readStatus();
  dynamics->sourceDelAll();
  addSource(*dynamics, "vlan1", "ff02::1", "::2");
  Entry const render = [&](auto fd, auto format) { renderer->render(fd, format); };
  // Rendering reads the table again and adds to the view without clearing it, so the deleted ::1
  // is printed beside ::2.
  EXPECT_THAT(text(render), testing::AllOf(HasSubstr(" ::1 "), HasSubstr(" ::2 ")));

  // The filter mode is expected as exclude although the test sets none on the group record; it
  // comes with the record itself.
  auto const read = renderer->intfStatus()->intf(intfId)->group(address);
  EXPECT_EQ(std::tuple(read->filterMode(), read->creationTime(), read->expiryTime(),
                       read->lastReporter(), read->compatibilityVersion(),
                       read->source(first)->creationTime(), read->source(first)->expiryTime()),
            std::tuple(FilterMode::exclude, 1.0, 2.0, first, version1, 3.0, 4.0));

  // An empty view in place of the old one is the way to forget what was read. The next render
  // fills it from the table, which now has ::2 alone.
  Zet::wrap(renderer)->set("intfStatus", wrapAll(Zet::allocate<OrderedIntfStatus>()));
  EXPECT_THAT(text(render), Not(HasSubstr(" ::1 ")));
  // Goes by number to pin the identifiers that peers use: 137 for the view, then 130 for the
  // interface and 131 for the group.
  auto const intf = Zet::wrap(renderer)->get(137)->get(130, Zet::wrap(intfId));
  EXPECT_TRUE(intf->get(131, Zet::wrap(address))->contains("source", Zet::wrap(second)));
}

/// All that a view holds, a line for each group and each source.
std::string contentsOf(OrderedIntfStatus const& view) {
  std::string contents;
  // The maps are walked in their own order, so two views with equal contents give equal text. An
  // interface that has no groups leaves no line.
  for (auto const& [intfId, intf] : view.intf()) {
    for (auto const& [groupAddr, group] : intf->group()) {
      contents += fmt::format(
          "{} {} {} {} {} {} {}\n", intfId.stringValue(), groupAddr.stringValue(),
          valueToStrep(group->filterMode()), group->creationTime(), group->expiryTime(),
          group->lastReporter().stringValue(), static_cast<int>(group->compatibilityVersion()));
      for (auto const& [sourceAddr, source] : group->source())
        contents += fmt::format("  {} {} {} {}\n", sourceAddr.stringValue(),
                                valueToStrep(source->filterMode()), source->creationTime(),
                                source->expiryTime());
    }
  }
  return contents;
}

// Adds a plain model of reading to the fixture: readOneByOne makes the view in the simplest way,
// and the renderers' faster paths are compared with it.
class GroupShapes : public Renderer {
protected:
  /// The view that reading the chosen tables a record at a time, in their order, makes.
  Zet::Ptr<OrderedIntfStatus> readOneByOne(GroupFilterType type) const {
    auto const view = Zet::allocate<OrderedIntfStatus>();
    // Finds the interface and the group or makes them. A later record for the same group has to
    // meet the object of an earlier one, or the values already set on it would be lost.
    auto const groupIn = [&](Bexa::IntfId intfId, Ip6Addr const& groupAddr) {
      return view->intfIs(intfId)->groupIs(groupAddr);
    };
    // The Gmp records have no times or reporter, so those attributes keep their initial values.
    // Addresses are taken in IPv6 form, whichever form the record has.
    if (type == groupFilterTypeNone) {
      for (auto const& record : gmp->membership())
        groupIn(record.key().intfId(), record.key().group().v6Addr())
            ->sourceIs(record.key().source().v6Addr())
            ->filterModeIs(record.filterMode());
      return view;
    }
    // Any type other than none and static reads the dynamic table, just as the renderer does.
    Glarn::Status const& status = type == groupFilterTypeStaticGroups ? *statics : *dynamics;
    for (auto const& record : status.group()) {
      auto const group = groupIn(record.key().intfId(), record.key().groupAddr());
      group->filterModeIs(record.filterMode());
      group->creationTimeIs(record.creationTime());
      group->expiryTimeIs(record.expiryTime());
      group->lastReporterIs(record.lastReporter());
      group->compatibilityVersionIs(record.compatibilityVersion());
    }
    // Sources are read after the groups. One whose group has no record makes that group here, with
    // nothing but initial values.
    for (auto const& record : status.source()) {
      auto const source = groupIn(record.key().intfId(), record.key().groupAddr())
                              ->sourceIs(record.key().sourceAddr());
      source->filterModeIs(record.filterMode());
      source->creationTimeIs(record.creationTime());
      source->expiryTimeIs(record.expiryTime());
    }
    return view;
  }

  // Puts the source into the given table and also into the Gmp table, so that one shape gives all
  // three filter types something to read.
  void addTimedSource(Glarn::Status& status, IntfId intfId, Ip6Addr const& groupAddr,
                      Ip6Addr const& sourceAddr, double time) {
    Glarn::Source record({intfId, groupAddr, sourceAddr});
    // The one number decides everything else: 3 gives include, created at 3 and expiring at -3,
    // while 1 gives exclude. The opposite signs show up creation and expiry if they are exchanged.
    record.filterModeIs(time > 2 ? FilterMode::include : FilterMode::exclude);
    record.creationTimeIs(time);
    record.expiryTimeIs(-time);
    status.sourceIs(record);
    Gmp::Glarn::Membership membership(
        {Bexa::IpGenAddr(sourceAddr), Bexa::IpGenAddr(groupAddr), intfId});
    membership.filterModeIs(record.filterMode());
    gmp->membershipIs(membership);
  }
};

// A renderer whose view nobody else holds prints without making the view; one whose view is held
// makes the view and prints that. Both must print just what the view holds, and hold just what
// reading the tables one record at a time makes.
TEST_F(GroupShapes, PrintAndKeepWhatReadingTheTablesOneRecordAtATimeMakes) {
  // The extremes of the key: an interface with a very long name, and one whose raw number has all
  // its bits set.
  IntfId const longest("loopback1048574/1022/1022.1048574"), damaged = IntfId::fromRaw(~0ULL);
  Ip6Addr const highest("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), lowest;
  // Each shape is a function that fills whatever tables the fixture holds when it runs. They
  // capture by reference, so they follow the replacement of the tables in the loop below.
  std::pair<char const*, std::function<void()>> const shapes[] = {
      {"no records", [] {}},
      {"one group",
       [&] {
         Glarn::Group group({IntfId("ethernet2"), Ip6Addr("ff3e::9")});
         group.creationTimeIs(1);
         group.expiryTimeIs(2);
         group.lastReporterIs(Ip6Addr("fe80::3"));
         group.compatibilityVersionIs(version1);
         dynamics->groupIs(group);
         addTimedSource(*dynamics, IntfId("ethernet2"), Ip6Addr("ff3e::9"), Ip6Addr("::1"), 3);
       }},
      {"groups without sources, and an interface with none",
       [&] {
         // Both tables get the same four groups, but the one source goes to a different group in
         // each: ff3e::10 in the dynamic table and ff3e::9 in the static one.
         for (auto* status : {&*dynamics, &*statics}) {
           addGroup(*status, "vlan1", "ff02::1");
           addGroup(*status, "vlan1", "ff02::2");
           addGroup(*status, "ethernet2", "ff3e::9");
           addGroup(*status, "ethernet2", "ff3e::10");
         }
         addTimedSource(*dynamics, IntfId("ethernet2"), Ip6Addr("ff3e::10"), lowest, 1);
         addTimedSource(*statics, IntfId("ethernet2"), Ip6Addr("ff3e::9"), lowest, 1);
       }},
      {"the largest keys, and sources without their group",
       [&] {
         for (IntfId const intfId : {longest, damaged, IntfId::fromRaw(1)}) {
           // Just the highest group gets a record. The lowest is known through its sources alone,
           // so the renderer has to make it from them.
           dynamics->groupIs(Glarn::Group({intfId, highest}));
           for (Ip6Addr const& groupAddr : {highest, lowest})
             for (Ip6Addr const& sourceAddr : {highest, lowest})
               addTimedSource(*dynamics, intfId, groupAddr, sourceAddr, 4);
         }
       }},
      {"a group of many sources",
       [&] {
         // The addresses come in scattered order. Source 9, for example, gives 9 % 7 = 2 and 9 *
         // 7919 % 65536 = 0x1667, hence 2001:db8:2::1667.
         for (int source = 0; source < 90; ++source)
           addTimedSource(
               *statics, IntfId("bond7"), Ip6Addr("ff3e::1"),
               Ip6Addr(fmt::format("2001:db8:{:x}::{:x}", source % 7, source * 7919 % 65536)),
               source);
       }},
      {"sources in two forms, each the view's by the later",
       [&] {
         for (int source = 0; source < 40; ++source) {
           // Each source is stored as an IPv4 address and as the IPv6 address that maps it, with
           // opposite filter modes. Both come to one key in the view, and the record read later
           // decides the mode.
           std::string const address = fmt::format("10.0.1.{}", source);
           addMembership("ethernet2", "239.1.1.1", address.c_str(), FilterMode::include);
           addMembership("ethernet2", "::ffff:239.1.1.1", ("::ffff:" + address).c_str(),
                         FilterMode::exclude);
         }
       }},
  };
  for (auto const& [shape, fill] : shapes) {
    // New tables for each shape, so that nothing is left over from the one before.
    gmp = Gmp::Glarn::statusFactory("red");
    dynamics = Glarn::statusFactory("red");
    statics = Glarn::statusFactory("red");
    fill();
    for (auto const type :
         {groupFilterTypeNone, groupFilterTypeStaticGroups, groupFilterTypeDynamicGroups}) {
      // Worked out apart from the renderers, and before either of them has read anything.
      std::string const expected = contentsOf(*readOneByOne(type));
      for (auto const format : {cliprint::text, cliprint::json}) {
        SCOPED_TRACE(fmt::format("{}, type {}, format {}", shape, static_cast<int>(type),
                                 static_cast<int>(format)));
        // Two renderers over the same tables, which differ in one point: nobody has asked this one
        // for its view when it prints.
        auto const alone = groupRendererFactory(vrf, type, {}, {}, gmp, dynamics, statics);
        auto const watched = groupRendererFactory(vrf, type, {}, {}, gmp, dynamics, statics);
        // Has to be taken before the render, since holding the view is what makes the renderer
        // fill it and print from it.
        auto const held = watched->intfStatus();
        Testing::Captured const fromReading, fromView;
        alone->render(fromReading.fd(), format);
        watched->render(fromView.fd(), format);
        EXPECT_EQ(fromReading.text(), fromView.text());
        // Looks through the pointer taken earlier, so it also shows that the renderer filled that
        // very view and did not exchange it for another.
        EXPECT_EQ(contentsOf(*held), expected);
        // The view is asked for just now, after printing, and must hold what the render read.
        EXPECT_EQ(contentsOf(*alone->intfStatus()), expected);
      }
    }
  }
}

TEST_F(Renderer, AShowMakesNoViewUntilSomeoneAsksForIt) {
  // Counts the living objects of the three types that a view is made of. The counts cover more
  // than this test, so what matters is the difference from before.
  auto const live = [] {
    return Zet::AllocTrackTypeInfo::of<OrderedIntf>().live() +
           Zet::AllocTrackTypeInfo::of<Group>().live() +
           Zet::AllocTrackTypeInfo::of<Source>().live();
  };
  auto const renderer = [&] {
    return groupRendererFactory(vrf, groupFilterTypeDynamicGroups, {}, {}, nullptr, dynamics,
                                nullptr);
  };
  addGroup(*dynamics, "vlan1", "ff02::1");
  addSource(*dynamics, "ethernet10", "ff3e::9", "2001:db8::1");
  addSource(*dynamics, "ethernet2", "ff3e::10", "::", FilterMode::exclude);
  auto const first = renderer();
  Entry const render = [&](auto fd, auto format) { first->render(fd, format); };
  std::int64_t const before = live();
  EXPECT_EQ(text(render), groupHeading + groupRows[1] + groupRows[2]);
  // The table had three interfaces to show, and yet not one object of a view was made for it.
  EXPECT_EQ(live(), before);

  // The view keeps what each render read, so the next render shows both.
  dynamics->sourceDelAll();
  addSource(*dynamics, "ethernet2", "ff3e::9", "2001:db8:1111:2222:3333:4444:5555:6666");
  // Row 0 is the source just added. Rows 1 and 2 are no longer in the table and come from the view
  // of the first render.
  EXPECT_EQ(text(render), groupHeading + groupRows[0] + groupRows[1] + groupRows[2]);
  // Interfaces vlan1, ethernet10 and ethernet2 make 3. Groups make 4, since ethernet2 has both
  // ff3e::10 and ff3e::9, and the sources make 3.
  EXPECT_EQ(live(), before + 3 + 4 + 3);

  // Reflection finds what a render read, although no view was made for it.
  auto const second = renderer();
  second->render(STDOUT_FILENO, cliprint::json);
  // Still the 10 objects of the first renderer: the second has printed, but it has made nothing.
  EXPECT_EQ(live(), before + 10);
  auto const group = Zet::wrap(second)
                         ->get(137)
                         ->get(130, Zet::wrap(IntfId("ethernet2")))
                         ->get(131, Zet::wrap(Ip6Addr("ff3e::9")));
  EXPECT_TRUE(
      group->contains("source", Zet::wrap(Ip6Addr("2001:db8:1111:2222:3333:4444:5555:6666"))));
  // Asking for the view has made it now. The table holds vlan1 with its group and ethernet2 with
  // one group and one source, so 2 interfaces, 2 groups and 1 source are added.
  EXPECT_EQ(live(), before + 10 + 2 + 2 + 1);
}

TEST_F(Renderer, TheSummaryCountsEachGroupOfAQuerierInterfaceOnce) {
  auto const totals = [](int interfaces, int groups) {
    return fmt::format("\nNumber of MLD interfaces: {}\n"
                       "Number of total groups joined across all MLD interfaces: {}\n",
                       interfaces, groups);
  };
  // The totals are printed even when there is no interface at all.
  EXPECT_EQ(text(summary()), summaryHeading + totals(0, 0));
  EXPECT_EQ(json(summary()), R"({"interfaces":{}})");

  // The interfaces are added out of order, and the 3 lies outside the enumeration, which ends at
  // 2. It must print as a blank state and not end the output.
  addQuerier("vlan2", 3);
  addQuerier("ethernet10", 2);
  addQuerier("vlan1", 0);
  addQuerier("ethernet2", 1);
  ip6->intfIs(IntfId("ethernet2"))->linkLocalAddrWithMaskIs({Ip6Addr("fe80::2"), 64});
  ip6->intfIs(IntfId("vlan1"));
  // The group ff3e::2 is in both tables and counts once, so ethernet2 has 3 groups and not 4. The
  // group on vlan9 counts nowhere, because that interface has no querier.
  addGroup(*dynamics, "ethernet2", "ff3e::1");
  addGroup(*dynamics, "ethernet2", "ff3e::2");
  addGroup(*statics, "ethernet2", "ff3e::2");
  addGroup(*statics, "ethernet2", "ff3e::3");
  addGroup(*statics, "ethernet10", "ff3e::1");
  addGroup(*dynamics, "vlan9", "ff3e::1");

  auto const& row = summaryRows;
  // Four interfaces have a querier, and their groups are 3 + 1 + 0 + 0 = 4.
  EXPECT_EQ(text(summary()), summaryHeading + row[0] + row[1] + row[2] + row[3] + totals(4, 4));
  // With an interface filter the totals are left out. For vlan9, which has a group but no querier,
  // the heading is all that remains.
  EXPECT_EQ(text(summary("ethernet10")), summaryHeading + row[1]);
  EXPECT_EQ(text(summary("vlan9")), summaryHeading);
  // In JSON a missing address leaves its member out, while a state without a name stays as an
  // empty string.
  EXPECT_EQ(json(summary()),
            R"({"interfaces":{)"
            R"("ethernet2":{"ipAddress":"fe80::2","numGroups":3,"querierState":"querier"},)"
            R"("ethernet10":{"numGroups":1,"querierState":"non-querier"},)"
            R"("vlan1":{"numGroups":0,"querierState":"init"},)"
            R"("vlan2":{"numGroups":0,"querierState":""}}})");
}

TEST_F(Renderer, QuerierTablesJoinStatusWithConfigurationOrItsDefaults) {
  // Shown as 11d13h. The exact time is 11 days, 13 hours, 46 minutes and 40 seconds, so a slow run
  // has plenty of room before the text would change.
  addQuerier("ethernet1", 1, Zet::now() + 1'000'000, infinity);
  // Unset, and long past.
  addQuerier("ethernet2", 2, 0.0, 1.0);
  // Has a querier but is never configured, so it must not appear in any of the tables below.
  addQuerier("ethernet3", 1);
  // No interface is configured yet, so three status records still give no rows.
  EXPECT_EQ(text(querierInfo(false)), informationHeading);

  auto const settings = config->configIntfIs(IntfId("ethernet1"))->querierConfigIs("querier");
  settings->querierVersionIs(version1);
  settings->startupQueryCountIs(5);
  settings->lastListenerQueryIntervalIs(1.5);
  settings->lastListenerQueryCountIs(7);
  // Configured, but without a querier configuration of its own. Its row must show the defaults,
  // such as version 2.
  config->configIntfIs(IntfId("ethernet2"));

  // The order of the rows is not part of what this renderer promises, so either order is accepted.
  auto const inEitherOrder = [](std::string const& heading, auto const& row) {
    return testing::AnyOf(heading + row[0] + row[1], heading + row[1] + row[0]);
  };
  EXPECT_THAT(text(querierInfo(false)), inEitherOrder(informationHeading, informationRows));
  EXPECT_THAT(text(querierInfo(true)), inEitherOrder(parametersHeading, parametersRows));
  EXPECT_EQ(text(querierInfo(true, "ethernet2")), parametersHeading + parametersRows[1]);

  // Infinity and 0 both mean that the general timer is not running, and both leave its member out
  // of the JSON. Pairing them with the two values of the flag also shows that the flag does not
  // change the JSON.
  for (auto const& [parameters, notRunning] : {std::pair{false, infinity}, {true, 0.0}}) {
    // Stores a new record for the interface in place of the old one. An expiry that is not a
    // number must come out as null, which keeps the JSON readable.
    addQuerier("ethernet1", 1, notRunning, std::nan(""));
    EXPECT_EQ(json(querierInfo(parameters, "ethernet1")),
              R"({"interfaces":{"ethernet1":{"querier":"fe80::9","version":"1",)"
              R"("robustness":2147483648,"queryInterval":125.0,"queryResponseInterval":0.1,)"
              R"("startupQueryInterval":31.25,"startupQueryCount":5,)"
              R"("lastListenerQueryInterval":1.5,"lastListenerQueryCount":7,)"
              R"("otherQuerierExpiryTime":null}}})");
  }
}

TEST_F(Renderer, AnExpiryTimeInJsonIsTheExactWallClockTime) {
  // Halfway between two floats, which are 128 seconds apart in this century's first half.
  double const wallClock = std::ceil(Zet::utcNow() / 128) * 128 + 64;
  // The record counts on the clock of Zet::now(), so the wall clock time is moved over to it. The
  // renderer has to undo that shift.
  addQuerier("ethernet1", 1, wallClock - Zet::utcNow() + Zet::now());
  config->configIntfIs(IntfId("ethernet1"));

  std::string const output = json(querierInfo(false));
  std::string_view const member = R"("generalQueryExpiryTime":)";
  ASSERT_THAT(output, HasSubstr(member));
  // Reads the number right after the member's name; stod stops at the first character that does
  // not belong to it. The tolerance of 20 allows for clocks read at slightly different moments,
  // yet is well below the 64 that a float would lose.
  EXPECT_NEAR(std::stod(output.substr(output.find(member) + member.size())), wallClock, 20);
}

TEST_F(Renderer, StatisticsAreUnsignedAndTheirSumsWrap) {
  Glarn::PacketStatisticsRecord record{IntfId("ethernet1")};
  // A different power of two for nearly every counter, so that sums and mixed-up fields can be
  // told apart in the output.
  record.v1GeneralQueriesSentIs(1);
  record.v1GSQueriesSentIs(2);
  record.v2GeneralQueriesSentIs(4);
  record.v2GSQueriesSentIs(8);
  record.v2GSSQueriesSentIs(16);
  record.v1GeneralQueriesReceivedIs(32);
  record.v1GSQueriesReceivedIs(64);
  record.v2GeneralQueriesReceivedIs(128);
  record.v2GSQueriesReceivedIs(256);
  record.v2GSSQueriesReceivedIs(512);
  record.v1ReportsReceivedIs(twoTo31);
  // Added to the version 1 reports this is 2^32 + 7, which wraps to the 7 in the table of totals.
  record.v2ReportsReceivedIs(twoTo31 + 7);
  record.v1DonesReceivedIs(4096);
  record.errorPacketsReceivedIs(8192);
  // Must print as 4294967295; as a signed number it would be -1.
  record.otherPacketsReceivedIs(0xFFFFFFFF);
  // Set, but expected in none of the outputs below.
  record.mcastBoundaryPktsReceivedIs(16384);
  queriers->packetStatisticsRecordIs(record);

  std::string const v1 =
      R"("v1Statistics":{"generalQueriesSent":1,"gsQueriesSent":2,"generalQueriesReceived":32,)"
      R"("gsQueriesReceived":64,"reportsReceived":2147483648,"donesReceived":4096})";
  std::string const v2 =
      R"("v2Statistics":{"generalQueriesSent":4,"gsQueriesSent":8,"gssQueriesSent":16,)"
      R"("generalQueriesReceived":128,"gsQueriesReceived":256,"gssQueriesReceived":512,)"
      R"("reportsReceived":2147483655})";
  // The JSON for all versions gives the single counters and leaves out the sums that the text
  // table shows.
  std::string const rest = R"("errorPacketsReceived":8192,"otherPacketsReceived":4294967295)";
  // A version that is unknown or out of range prints no text at all, not even a heading, while its
  // JSON still names the interface with an empty object.
  std::tuple<QuerierStatsMldVersion, std::string, std::string> const cases[] = {
      {statsMldVersion1, version1Table, v1},
      {statsMldVersion2, version2Table, v2},
      {statsAll, totalsTable, v1 + "," + v2 + "," + rest},
      {statsUnknownVersion, "", ""},
      {static_cast<QuerierStatsMldVersion>(3), "", ""},
  };
  for (auto const& [version, table, members] : cases) {
    EXPECT_EQ(text(statistics(version)), table);
    EXPECT_EQ(json(statistics(version)), R"({"interfaces":{"ethernet1":{)" + members + "}}}");
  }
}

TEST_F(Renderer, AMissingEntityIsNamedBeforeAnyOutput) {
  // Takes one entity away, expects an error that names it, and puts it back for the next case. The
  // entry comes as a function because the renderer copies the pointers when it is built, which
  // must happen after the entity is gone.
  auto const without = [](auto& entity, char const* name, auto const& makeEntry) {
    auto const kept = std::exchange(entity, nullptr);
    Testing::Captured const out;
    EXPECT_THAT([&] { makeEntry()(out.fd(), cliprint::text); },
                ThrowsMessage<Zet::RangeException>(HasSubstr(name)));
    // The check has to come before the first byte is written, or a caller would be left with the
    // beginning of a table.
    EXPECT_EQ(out.text(), "");
    entity = kept;
  };
  without(gmp, "gmpStatus", [&] { return groups(groupFilterTypeNone); });
  without(statics, "staticStatus", [&] { return groups(groupFilterTypeStaticGroups); });
  without(dynamics, "dynamicStatus", [&] { return groups(groupFilterTypeDynamicGroups); });
  // The summary joins four tables, so each of them is taken away in turn.
  without(statics, "staticStatus", [&] { return summary(); });
  without(dynamics, "dynamicStatus", [&] { return summary(); });
  without(queriers, "querierStatus", [&] { return summary(); });
  without(ip6, "ip6Status", [&] { return summary(); });
  without(queriers, "querierStatus", [&] { return querierInfo(false); });
  // The message calls this entity querierConfig, although the fixture's member is named config.
  without(config, "querierConfig", [&] { return querierInfo(false); });
  without(queriers, "querierStatus", [&] { return statistics(statsAll); });

  auto const renderer = groupRendererFactory(vrf, groupFilterTypeNone, {}, {}, gmp, {}, {});
  // The view itself can be missing too, and is named in the same way as a table.
  renderer->intfStatusIs(nullptr);
  EXPECT_THAT([&] { renderer->render(STDOUT_FILENO, cliprint::text); },
              ThrowsMessage<Zet::RangeException>(HasSubstr("intfStatus")));
}

TEST_F(Renderer, AnAbortIsLoggedAndTheCallReturns) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // With the reading end closed, whatever is written to the other end fails, and that failure is
  // what aborts each render.
  close(ends[0]);
  Orvo::Fd const unread(ends[1]);

  Testing::LogCapture const log;
  // Lets the entry points' own log lines through, which are compared below. The default mask is
  // put back after the loop so that later tests log as usual.
  Orvo::Platform::levelMaskIs("Mld::Capi", 1 | 1 << 8);
  for (Entry const& entry :
       {groups(groupFilterTypeNone), summary(), querierInfo(true), statistics(statsAll)})
    entry(unread.get(), cliprint::json);
  Orvo::Platform::levelMaskIs("Mld::Capi", Orvo::Platform::defaultLevelMask);

  // The list is complete and in order: each of the four renders logs its abort and returns, or the
  // next one could not have logged anything.
  EXPECT_THAT(log.lines(), ElementsAre("<Vrf:red>render", "<Vrf:red>render: Abort exception caught",
                                       "<Vrf:red>renderSummary", "readStatus",
                                       "<Vrf:red>render: Abort exception caught",
                                       "<Vrf:red>renderQuerierInforenderParameters 1",
                                       "<Vrf:red>renderQuerierInfo: Abort exception caught",
                                       "<Vrf:red>renderQuerierStatus: Abort exception caught"));
}

TEST_F(Renderer, ADamagedTableEndsOnlyItsOwnWalk) {
  Testing::TableDir const dir;
  // The renderer reads from files in this test, so that they can be damaged behind its back. The
  // writer fills them, and a reader of the same mount then takes the place of the fixture's table.
  auto const writer = ZetGlarn::mount<Glarn::Status>(ZetGlarn::writer, dynamicGroup, vrf);
  // The group goes into one table and the source into another, on different interfaces, so the
  // output tells which of the two walks came to its end.
  addGroup(*writer, "vlan1", "ff02::1");
  addSource(*writer, "ethernet10", "ff3e::9", "2001:db8::1");
  dynamics = ZetGlarn::mount<Glarn::Status>(ZetGlarn::reader, dynamicGroup, vrf);
  // Makes sure that the reader works on the intact files, since otherwise the missing vlan1 below
  // would prove nothing.
  ASSERT_THAT(json(groups(groupFilterTypeDynamicGroups)), HasSubstr("vlan1"));

  // Every chain of the group table now starts at a slot that does not exist.
  std::filesystem::path const table = writer->groupControl()->rootPath();
  // Opened for reading and writing, which keeps the contents; opening for output alone would empty
  // the file.
  std::fstream buckets(table / "buckets", std::ios::in | std::ios::out | std::ios::binary);
  buckets.seekp(sizeof(::Glarn::BucketTable::Header));
  // Overwrites everything from the end of the header to the end of the file, without changing its
  // size. The flush brings it to the file before the reader looks.
  buckets << std::string(file_size(table / "buckets") - buckets.tellp(), '\x7f') << std::flush;

  Testing::LogCapture const log;
  // The walk over the groups stops and vlan1 is lost, but the sources lie in a table of their own
  // and are still shown in full.
  EXPECT_EQ(json(groups(groupFilterTypeDynamicGroups)),
            R"({"interfaces":{"ethernet10":{"groups":{"ff3e::9":)"
            R"({"sources":{"2001:db8::1":{"filterMode":"include"}}}}}}})");
  // The damage also leaves a lasting mark beside the table, as a file in its directory.
  EXPECT_TRUE(exists(table / "corruption-detected"));
}

TEST(TimeString, GivesAClockUpToADayAndThenDays) {
  // Fractions are cut off and not rounded, so 59.9 gives 0:00:59. Exactly 86400 is still a clock
  // time, and anything above it turns to days and hours: 90061 is a day and 3661 seconds, hence
  // 1d1h. Negative times and not-a-number give zero, and infinity gives the same text as 2^32
  // seconds, 49710d6h.
  std::pair<double, char const*> const cases[] = {
      {0, "0:00:00"},           {59.9, "0:00:59"},
      {3599.9, "0:59:59"},      {3725, "1:02:05"},
      {86400, "24:00:00"},      {86400.5, "1d0h"},
      {90061, "1d1h"},          {-1, "0:00:00"},
      {-infinity, "0:00:00"},   {std::nan(""), "0:00:00"},
      {4294967296, "49710d6h"}, {infinity, "49710d6h"},
  };
  for (auto const& [seconds, expected] : cases)
    EXPECT_EQ(timeString(seconds), expected) << seconds;
}

} // namespace
} // namespace Routing::Mld
