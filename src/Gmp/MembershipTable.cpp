// SPDX-License-Identifier: Apache-2.0
#include <Glarn/GlarnMapTables.h>
#include <Gmp/Status.h>

// Compiles the membership map's code once, for the files that include Status.h.
template class Glarn::GlarnMap<Routing::Gmp::Glarn::RouteIntfKey,
                               ZetGlarn::ZetGlarnMapValueWrapper<Routing::Gmp::Glarn::Membership>>;
