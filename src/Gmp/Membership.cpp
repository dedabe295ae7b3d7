// SPDX-License-Identifier: Apache-2.0
#include <Gmp/Membership.h>
#include <Zet/Reflection.h>

namespace Routing::Gmp::Glarn {

// Builds both records from text with the inherited parse, and defines their type descriptions.
RouteIntfKey::RouteIntfKey(TextIterator& at, TextIterator const& end) { parse(at, end); }
Membership::Membership(TextIterator& at, TextIterator const& end) { parse(at, end); }

// Being constinit, neither description can be seen unset by another file's static initializers.
constinit Zet::ZetType const RouteIntfKey::_zetType = Zet::describeRecord<RouteIntfKey>();
constinit Zet::ZetType const Membership::_zetType = Zet::describeRecord<Membership>();

} // namespace Routing::Gmp::Glarn
