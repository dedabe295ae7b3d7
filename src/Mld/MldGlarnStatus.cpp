// SPDX-License-Identifier: Apache-2.0
#include <Mld/LoadOrder.h>
#include <Mld/MldGlarnStatus.h>
#include <Zet/Reflection.h>

namespace Routing::Mld::Glarn {

using Zet::describe;
using Zet::describeRoot;
using Zet::typeOf;
using Zet::ZetType;

// The tables are bound in the body because only then are the base and all members constructed.
// `name` has been moved from by this point, so the body must not read it.
Status::Status(Zet::Name name) : TableEntity(std::move(name)) { bindTables(); }

Zet::String Status::mountPathBase(GroupType groupType) {
  // The value may come from a peer or a file; any other would make a directory of its own.
  if (groupType != staticGroup && groupType != dynamicGroup)
    Orvo::raise<Orvo::InvalidInitializeException>(
        "no group type {}: a status holds static or dynamic groups", groupType);
  return fmt::format("routing6/mld/{}", groupType);
}

// Builds on `mountPathBase`, so its check of the group type applies here too. A VRF printed as
// "default" adds "/default" to the base.
Zet::String Status::mountPath(GroupType groupType, L3::VrfName const& vrfName) {
  return fmt::format("{}/{}", mountPathBase(groupType), vrfName);
}

QuerierStatus::QuerierStatus(Zet::Name name) : TableEntity(std::move(name)) { bindTables(); }

// The fixed word "querier" stands where a status path has its group type. A VRF printed as
// "default" gives "routing6/mld/querier/default".
Zet::String QuerierStatus::mountPath(L3::VrfName const& vrfName) {
  return fmt::format("routing6/mld/querier/{}", vrfName);
}

Zet::Ptr<Status> statusFactory(Zet::Name const& name) { return Zet::allocate<Status>(name); }

Zet::Ptr<QuerierStatus> querierStatusFactory(Zet::Name const& name) {
  return Zet::allocate<QuerierStatus>(name);
}

Zet::Ptr<StatusByGroupType> statusByGroupTypeFactory() {
  return Zet::allocate<StatusByGroupType>();
}

// `constinit` makes the compiler reject a descriptor that needs code at startup. The descriptors
// are therefore complete before any dynamic initializer runs, including the registration below.
constinit ZetType const Status::_zetType = describeRoot<Status, statusFactory>();
constinit ZetType const QuerierStatus::_zetType =
    describeRoot<QuerierStatus, querierStatusFactory>();
constinit ZetType const StatusByGroupType::_zetType =
    describe<StatusByGroupType, statusByGroupTypeFactory>();

// The descriptors are constants and run nothing at startup, so it is this object's constructor
// that hands them over. The priority fixes its place among the initializers of other source files,
// whose order is otherwise unspecified.
[[gnu::init_priority(LoadOrder::glarnStatus)]] static Zet::TypeRegistration const registration{
    typeOf<Status>(),
    typeOf<PacketStatisticsRecord>(),
    typeOf<Source>(),
    typeOf<GroupKey>(),
    typeOf<Group>(),
    typeOf<SourceKey>(),
    typeOf<QuerierStatisticsRecord>(),
    typeOf<StatusByGroupType>(),
    typeOf<QuerierStatus>(),
};

} // namespace Routing::Mld::Glarn
