// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Measure.h"
#include "Workload.h"

namespace Bench {

/// Each operation of a table, bare and followed by a shadow, beside LMDB and Boost.Interprocess, at
/// this size and two smaller ones.
void compareStores(Workload const& workload, Report& report);

/// A shadow's lookup beside those of `std::unordered_map` and `boost::unordered_flat_map`.
void compareShadow(Workload const& workload, Report& report);

/// Lookups from four processes while the writer updates, beside the locked map's, and the
/// writer's updates then beside those with no reader.
void compareBusy(Workload const& workload, Report& report);

/// The time from a write to a sleeping shadow's reactor, beside that of a byte over a socket.
void compareWake(Workload const& workload, Report& report);

/// The show command for groups, beside a loop of `fprintf` over rows that are already in order,
/// both again and for the first time in a process, and beside show commands over LMDB and Boost.
/// Interprocess; and the private memory of a first render.
void compareRender(Workload const& workload, Report& report);
/// The seconds of one render by "ours" or "printf" in the tables of the base directory, or for
/// "ours-memory" the bytes of private memory at the peak of one render of ours.
double timeFirstRender(std::string_view renderer, std::uint32_t groups);

/// Changes of the configuration that a peer applies, beside one `write` for each.
void compareReplication(Workload const& workload, Report& report);

/// The memory of the writer and its files, with no shadow and with one that has been stopped.
void measureMemory(Workload const& workload, Report& report);

/// The writer's updates, turning its event loop, while a reader floods it with messages, beside
/// the same while the reader is quiet; and while a client misbehaves and reconnects in a loop,
/// beside the same with no client.
void compareFlood(Workload const& workload, Report& report);

/// The longest that one insertion, update or removal holds up the writer.
void measureLongestWrite(Workload const& workload, Report& report);

} // namespace Bench
