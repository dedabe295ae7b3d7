// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// The configuration of MLD: interfaces, static groups, clear requests and the local views of them.

#include <Mld/MldConfig/ClearConfigByVrf.h>
#include <Mld/MldConfig/ConfigIntf.h>
#include <Mld/MldConfig/IntfClearConfig.h>
#include <Mld/MldConfig/IntfClearConfigColl.h>
#include <Mld/MldConfig/IntfConfig.h>
#include <Mld/MldConfig/IntfConfigByVrf.h>
#include <Mld/MldConfig/SourceByGroup.h>
#include <Mld/MldConfig/StaticConfig.h>
#include <Mld/MldConfig/StaticGroupConfig.h>
#include <Mld/MldConfig/StaticGroupConfigByUser.h>
#include <Mld/MldConfig/VrfClearConfig.h>
#include <Mld/MldConfig/VrfIntfConfig.h>
