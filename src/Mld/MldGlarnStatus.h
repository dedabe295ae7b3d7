#pragma once

// Membership and querier status as one process publishes it to others, through shared memory.

#include <Mld/MldGlarnStatus/QuerierStatus.h>
#include <Mld/MldGlarnStatus/Status.h>
#include <Mld/MldGlarnStatus/StatusByGroupType.h>
