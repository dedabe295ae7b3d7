// SPDX-License-Identifier: Apache-2.0
#include <Glarn/GlarnMapTables.h>
#include <Mld/MldGlarnStatus/Status.h>

// Instantiates the shared-memory map of `Group` records here, in one source file.
template class Glarn::GlarnMap<Routing::Mld::Glarn::GroupKey,
                               ZetGlarn::ZetGlarnMapValueWrapper<Routing::Mld::Glarn::Group>>;
