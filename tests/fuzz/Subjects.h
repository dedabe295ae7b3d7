// SPDX-License-Identifier: Apache-2.0
#pragma once

// The three entities that have tables, behind one face: how each is mounted, what goes into its
// tables, and the show commands that print it.

#include "Input.h"
#include <Gmp/Status.h>
#include <Mld/MldCapi.h>
#include <Mld/MldGlarnStatus.h>
#include <support/StatusRecords.h>

namespace Fuzzing {

namespace Mld = Routing::Mld;
namespace Gmp = Routing::Gmp::Glarn;

inline constexpr char const* vrf = "default";
/// Records are made from the numbers below this.
inline constexpr unsigned recordNumbers = 160;

// Each `make` gets its own list, built on the first call and kept for the rest of the process, so
// later runs reuse the records. Callers get a reference into it and must copy a record before
// altering it, as `forge` does.
template <auto make>
auto const& numbered(unsigned n) {
  static auto const records = [] {
    // The element type comes from what `make` returns, so one template serves records of different
    // types.
    std::vector<decltype(make(0, 1))> all;
    for (unsigned i = 0; i < recordNumbers; ++i)
      all.push_back(make(i, 1));
    return all;
  }();
  // Numbers wrap, so a caller may pass any unsigned value: 165 gives record 5.
  return records[n % recordNumbers];
}

inline Bexa::IntfId anyIntfFilter(Input& input) {
  return input.flag() ? Testing::intfId(1) : Bexa::IntfId();
}

// The scenarios are templates that use a subject through its constructor from a mode,
// `forEachTable` and `render`, so a further subject has to offer these three.
struct Groups {
  explicit Groups(ZetGlarn::ZetGlarnType mode)
      : status(ZetGlarn::mount<Mld::Glarn::Status>(mode, Mld::dynamicGroup, vrf)) {}

  // The visitor gets a table together with the function that makes records for it. It has to be
  // generic, since the tables differ in type. A const subject still lets a writer change its
  // tables, which are reached through the pointer.
  void forEachTable(auto const& visit) const {
    visit(status->group(), numbered<Testing::groupRecord>);
    visit(status->source(), numbered<Testing::sourceRecord>);
  }

  void render(std::uint32_t fd, std::uint32_t format, Input& input) const {
    Bexa::IntfId const filter = anyIntfFilter(input);
    if (input.flag()) {
      auto const queriers = Mld::Glarn::querierStatusFactory(vrf);
      queriers->querierStatisticsRecordIs(Testing::querierRecord(1));
      Mld::summaryRendererFactory(vrf, filter, status, status, queriers,
                                  Zet::allocate<Ip6::Status>())
          ->render(fd, format);
    } else {
      Mld::groupRendererFactory(vrf, Mld::groupFilterTypeDynamicGroups, filter, {}, {}, status, {})
          ->render(fd, format);
    }
  }

  Zet::Ptr<Mld::Glarn::Status> status;
};

struct Queriers {
  explicit Queriers(ZetGlarn::ZetGlarnType mode)
      : status(ZetGlarn::mount<Mld::Glarn::QuerierStatus>(mode, vrf)) {}

  void forEachTable(auto const& visit) const {
    visit(status->querierStatisticsRecord(), numbered<Testing::querierRecord>);
    visit(status->packetStatisticsRecord(), numbered<Testing::packetRecord>);
  }

  // One number picks the command: 0 and 1 print the querier info, with the flag set for 1, 2
  // prints the summary, and 3 to 5 the statistics.
  void render(std::uint32_t fd, std::uint32_t format, Input& input) const {
    Bexa::IntfId const filter = anyIntfFilter(input);
    unsigned const command = input.below(6);
    if (command < 2) {
      auto const config = Mld::intfConfigFactory(vrf);
      for (unsigned n = 0; n < 20; ++n)
        config->configIntfIs(Testing::intfId(n));
      Mld::querierInfoRendererFactory(vrf, filter, command == 1, status, config)
          ->renderQuerierInfo(fd, format);
    } else if (command == 2) {
      auto const groups = Mld::Glarn::statusFactory(vrf);
      Mld::summaryRendererFactory(vrf, filter, groups, groups, status, Zet::allocate<Ip6::Status>())
          ->render(fd, format);
    } else {
      constexpr std::array versions{Mld::statsAll, Mld::statsMldVersion1, Mld::statsMldVersion2};
      // Only 3 to 5 get here, so the index runs from 0 to 2; a wider range of commands needs a
      // longer array.
      Mld::querierStatsRendererFactory(vrf, status)
          ->renderQuerierStatus(fd, format, versions[command - 3]);
    }
  }

  Zet::Ptr<Mld::Glarn::QuerierStatus> status;
};

struct Memberships {
  explicit Memberships(ZetGlarn::ZetGlarnType mode)
      : status(ZetGlarn::mount<Gmp::Status>(mode, vrf)) {}

  // Takes only the key of a source record and reorders it as source, group, interface. It is
  // static so that it can be the template argument of `numbered`.
  static Gmp::Membership record(unsigned n, unsigned generation) {
    auto const key = Testing::sourceRecord(n, generation).key();
    return Gmp::Membership(
        {Bexa::IpGenAddr(key.sourceAddr()), Bexa::IpGenAddr(key.groupAddr()), key.intfId()});
  }

  void forEachTable(auto const& visit) const { visit(status->membership(), numbered<record>); }

  void render(std::uint32_t fd, std::uint32_t format, Input& input) const {
    Mld::groupRendererFactory(vrf, Mld::groupFilterTypeNone, anyIntfFilter(input), {}, status, {},
                              {})
        ->render(fd, format);
  }

  Zet::Ptr<Gmp::Status> status;
};

} // namespace Fuzzing
