// SPDX-License-Identifier: Apache-2.0
#pragma once

// Status records made from a number, so that any process can tell what a table should hold.

#include <Mld/MldGlarnStatus/MembershipRecords.h>
#include <Mld/MldGlarnStatus/StatisticsRecords.h>

namespace Testing {

// Builds keys and values purely from a number and a generation, so a writer and a checker in
// different processes agree without exchanging data. The number fixes the key, while the
// generation changes only a value field, so a higher generation rewrites the same record.
inline Bexa::IntfId intfId(unsigned n) { return Bexa::IntfId(fmt::format("ethernet{}", n)); }

inline Routing::Mld::Glarn::Group groupRecord(unsigned n, unsigned generation = 1) {
  // Groups spread over four interfaces: n = 10 gives ethernet2 and ff3e::a.
  Routing::Mld::Glarn::Group group({intfId(n % 4), Bexa::Ip6Addr(fmt::format("ff3e::{:x}", n))});
  group.creationTimeIs(n);
  group.expiryTimeIs(generation);
  return group;
}

inline Routing::Mld::Glarn::Source sourceRecord(unsigned n, unsigned generation = 1) {
  // Two sources share each group: n = 6 and n = 7 both belong to group 3.
  auto const group = groupRecord(n / 2).key();
  Routing::Mld::Glarn::Source source(
      {group.intfId(), group.groupAddr(), Bexa::Ip6Addr(fmt::format("2001:db8::{:x}", n))});
  source.creationTimeIs(n);
  source.expiryTimeIs(generation);
  return source;
}

inline Routing::Mld::Glarn::QuerierStatisticsRecord querierRecord(unsigned n,
                                                                  unsigned generation = 1) {
  Routing::Mld::Glarn::QuerierStatisticsRecord querier(intfId(n));
  querier.otherQuerierExpiryTimeIs(generation);
  return querier;
}

inline Routing::Mld::Glarn::PacketStatisticsRecord packetRecord(unsigned n,
                                                                unsigned generation = 1) {
  Routing::Mld::Glarn::PacketStatisticsRecord packets(intfId(n));
  packets.mcastBoundaryPktsReceivedIs(generation);
  return packets;
}

} // namespace Testing
