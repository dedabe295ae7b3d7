// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// Membership and querier status as one process publishes it to others, through shared memory.

#include <Mld/MldGlarnStatus/QuerierStatus.h>
#include <Mld/MldGlarnStatus/Status.h>
#include <Mld/MldGlarnStatus/StatusByGroupType.h>
