// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// The status of MLD within one process: the membership tree, and when things were last cleared.

#include <Mld/MldStatus/ClearStatusByVrf.h>
#include <Mld/MldStatus/Group.h>
#include <Mld/MldStatus/GroupStatus.h>
#include <Mld/MldStatus/GroupType.h>
#include <Mld/MldStatus/Intf.h>
#include <Mld/MldStatus/IntfStatus.h>
#include <Mld/MldStatus/IntfStatusByVrf.h>
#include <Mld/MldStatus/Source.h>
#include <Mld/MldStatus/VrfClearStatus.h>
