// SPDX-License-Identifier: Apache-2.0
#include <Mld/LoadOrder.h>
#include <Mld/MldStatus.h>
#include <Mld/MldStatus/Adapters.h>
#include <Zet/Reflection.h>

namespace Routing::Mld {

using Zet::describe;
using Zet::describeRoot;
using Zet::typeOf;
using Zet::ZetType;

// Defines the type descriptors that the status classes declare as `_zetType`, then registers them.
// `constinit` makes the build fail if a descriptor can't be computed at compile time, so they are
// ready before any dynamic initialisation runs.
constinit ZetType const ClearStatusByVrf::_zetType =
    describeRoot<ClearStatusByVrf, clearStatusByVrfFactory>();
constinit ZetType const Group::_zetType = describe<Group, groupFactory>();
constinit ZetType const GroupStatus::_zetType = describe<GroupStatus, groupStatusFactory>();
// Described without a factory, as is `IntfStatus`, unlike the other types here.
constinit ZetType const Intf::_zetType = describe<Intf>();
constinit ZetType const IntfStatus::_zetType = describe<IntfStatus>();
constinit ZetType const IntfStatusByVrf::_zetType =
    describe<IntfStatusByVrf, intfStatusByVrfFactory>();
constinit ZetType const Source::_zetType = describe<Source, sourceFactory>();
constinit ZetType const VrfClearStatus::_zetType =
    describe<VrfClearStatus, vrfClearStatusFactory>();

// Nothing refers to this object; constructing it does the work. The priority fixes when that
// happens relative to static objects in other translation units.
[[gnu::init_priority(LoadOrder::status)]] static Zet::TypeRegistration const registration{
    typeOf<Intf>(),
    typeOf<Source>(),
    typeOf<GroupStatus>(),
    typeOf<GroupType>(),
    typeOf<Group>(),
    typeOf<VrfClearStatus>(),
    typeOf<ClearStatusByVrf>(),
    typeOf<IntfStatusByVrf>(),
    typeOf<IntfStatus>(),
};

} // namespace Routing::Mld
