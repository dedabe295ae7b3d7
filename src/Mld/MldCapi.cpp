// SPDX-License-Identifier: Apache-2.0
#include <Mld/LoadOrder.h>
#include <Mld/MldCapi.h>
#include <Zet/Reflection.h>

namespace Routing::Mld {

using Zet::describe;
using Zet::typeOf;
using Zet::ZetType;

// Defines the type descriptions of the renderers and ordered views, and registers them when the
// library loads. The renderers are described with a factory, the ordered views without one. Being
// `constinit`, the descriptions are complete before any dynamic initialiser runs.
constinit ZetType const GroupRenderer::_zetType = describe<GroupRenderer, groupRendererFactory>();
constinit ZetType const OrderedIntf::_zetType = describe<OrderedIntf>();
constinit ZetType const OrderedIntfStatus::_zetType = describe<OrderedIntfStatus>();
constinit ZetType const QuerierInfoRenderer::_zetType =
    describe<QuerierInfoRenderer, querierInfoRendererFactory>();
constinit ZetType const QuerierStatsRenderer::_zetType =
    describe<QuerierStatsRenderer, querierStatsRendererFactory>();
constinit ZetType const SummaryRenderer::_zetType =
    describe<SummaryRenderer, summaryRendererFactory>();

// Lower priorities run first, so 1005 places this after the units at 1001 to 1004 and before
// initialisers that have no priority.
[[gnu::init_priority(LoadOrder::capi)]] static Zet::TypeRegistration const registration{
    typeOf<QuerierStatsMldVersion>(), typeOf<GroupRenderer>(),       typeOf<OrderedIntf>(),
    typeOf<SummaryRenderer>(),        typeOf<QuerierInfoRenderer>(), typeOf<GroupFilterType>(),
    typeOf<QuerierStatsRenderer>(),   typeOf<OrderedIntfStatus>(),
};

} // namespace Routing::Mld
