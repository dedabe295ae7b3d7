#pragma once

// The configuration and the status of the querier of an interface.

#include <Mld/MldQuerier/MldVersion.h>
#include <Mld/MldQuerier/QuerierConfig.h>
#include <Mld/MldQuerier/QuerierStatus.h>
