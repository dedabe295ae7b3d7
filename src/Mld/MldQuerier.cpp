// SPDX-License-Identifier: Apache-2.0
#include <Mld/LoadOrder.h>
#include <Mld/MldQuerier.h>
#include <Mld/MldQuerier/Adapters.h>
#include <Zet/Reflection.h>

namespace Routing::Mld {

using Zet::describe;
using Zet::typeOf;
using Zet::ZetType;

constinit ZetType const QuerierConfig::_zetType = describe<QuerierConfig, querierConfigFactory>();
constinit ZetType const QuerierStatus::_zetType = describe<QuerierStatus, querierStatusFactory>();

// init_priority orders this constructor among static objects in different source files. The two
// descriptions above are constinit, so they are complete before it runs. The enumerations are
// registered along with the entities.
[[gnu::init_priority(LoadOrder::querier)]] static Zet::TypeRegistration const registration{
    typeOf<MldVersion>(),
    typeOf<QuerierConfig>(),
    typeOf<QuerierStatus>(),
    typeOf<QuerierStatus::QuerierState>(),
};

} // namespace Routing::Mld
