// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// The configuration and the status of the querier of an interface.

#include <Mld/MldQuerier/MldVersion.h>
#include <Mld/MldQuerier/QuerierConfig.h>
#include <Mld/MldQuerier/QuerierStatus.h>
