// SPDX-License-Identifier: Apache-2.0
// The input is a text, which is offered to the parser of every record and of every value in one.

#include "Target.h"
#include <Gmp/Membership.h>
#include <Mld/MldGlarnStatus/MembershipRecords.h>
#include <Mld/MldGlarnStatus/StatisticsRecords.h>

namespace Fuzzing {
namespace {

template <class T>
void parseAs(Zet::String const& text) {
  using Zet::valueToStrep;
  Zet::String printed;
  try {
    printed = valueToStrep(Zet::strepToValue<T>(text));
  } catch (Zet::RangeException const&) {
    return;
  }
  // Texts are compared, since a record with a NaN equals none.
  require(valueToStrep(Zet::strepToValue<T>(printed)) == printed, "a printed value reads back");
}

template <class... T>
void parseAsEach(Zet::String const& text) {
  (parseAs<T>(text), ...);
}

} // namespace

void recordText(Input& input) {
  using namespace Routing::Mld::Glarn;
  namespace Gmp = Routing::Gmp::Glarn;
  parseAsEach<GroupKey, SourceKey, Group, Source, PacketStatisticsRecord, QuerierStatisticsRecord,
              Gmp::RouteIntfKey, Gmp::Membership, Bexa::IntfId, Bexa::Ip6Addr, Bexa::IpGenAddr>(
      input.take());
}

} // namespace Fuzzing
