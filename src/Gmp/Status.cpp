// SPDX-License-Identifier: Apache-2.0
#include <Gmp/Status.h>
#include <Zet/Reflection.h>

namespace Routing::Gmp::Glarn {

// Constructs the entity and binds its tables, and supplies its mount path, factory and type
// description.
Status::Status(Zet::Name name) : TableEntity(std::move(name)) { bindTables(); }

// A VRF named blue gives routing6/gmp/blue.
Zet::String Status::mountPath(L3::VrfName const& vrfName) {
  return fmt::format("routing6/gmp/{}", vrfName);
}

Zet::Ptr<Status> statusFactory(Zet::Name const& name) { return Zet::allocate<Status>(name); }

constinit Zet::ZetType const Status::_zetType = Zet::describe<Status, statusFactory>();

} // namespace Routing::Gmp::Glarn
