// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Debug.h>

namespace Zet {

/// A named trace facility. It is a debug handler, so that one set of level masks and one sink serve
/// the whole process: write to it with `ORVO_TRACE_TO`.
using TraceHandle = Orvo::Platform::DebugHandler;

} // namespace Zet
