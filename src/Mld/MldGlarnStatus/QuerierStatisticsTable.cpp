// SPDX-License-Identifier: Apache-2.0
#include <Glarn/GlarnMapTables.h>
#include <Mld/MldGlarnStatus/QuerierStatus.h>

// Instantiates the querier statistics map that `QuerierStatus.h` declares as extern.
template class Glarn::GlarnMap<
    Bexa::IntfId, ZetGlarn::ZetGlarnMapValueWrapper<Routing::Mld::Glarn::QuerierStatisticsRecord>>;
