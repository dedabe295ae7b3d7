// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// The show commands. A front end builds a renderer, directly or by its type name, from the status
// entities that it has mounted, and calls its entry point with a descriptor and a format: 1 for
// text, 2 for JSON.
//
// A renderer only reads, and never waits for a writer. Its output is no snapshot of a table that is
// being written, but each record in it is whole. A damaged table ends the walk over it, and what
// was read is printed. An abort (see `cliprint::requestAbort`) is logged and the call returns
// normally. A null entity that the command needs raises `Zet::RangeException` before anything is
// printed.

#include <Mld/MldCapi/GroupRenderer.h>
#include <Mld/MldCapi/QuerierInfoRenderer.h>
#include <Mld/MldCapi/QuerierStatsRenderer.h>
#include <Mld/MldCapi/SummaryRenderer.h>
