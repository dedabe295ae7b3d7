// SPDX-License-Identifier: Apache-2.0
#pragma once

// The fuzz targets. `make fuzz` runs them under libFuzzer, and an ordinary test replays the inputs
// that are kept in corpus/.
//
// Most targets do not take an input for the bytes of a file or a stream, which would seldom get
// past the first check. They let the library make sound ones, and read from the input where and
// when to spoil them. To change what a choice means is therefore to spoil the kept inputs.

#include "Input.h"

#include <array>
#include <functional>
#include <string_view>

namespace Fuzzing {

void tableReader(Input& input);
void tableWriter(Input& input);
void kickReader(Input& input);
void kickWriter(Input& input);
void replication(Input& input);
void recordText(Input& input);

struct Target {
  /// Also that of its directory in corpus/.
  std::string_view name;
  void (*scenario)(Input&);

  /// Throws if the input shows a defect: a broken promise, an exception that the scenario does not
  /// expect, be it in an event handler, or a leap in the use of memory.
  void run(std::string_view bytes) const;
};

inline constexpr std::array targets{
    Target{"tableReader", tableReader}, Target{"tableWriter", tableWriter},
    Target{"kickReader", kickReader},   Target{"kickWriter", kickWriter},
    Target{"replication", replication}, Target{"recordText", recordText},
};

void require(bool kept, std::string_view promise);

/// For the rest of this run, event handlers may raise the exception of that name.
void tolerate(std::string_view exceptionName);

/// Has every log line of this run formatted, if the input says so: they quote what was read.
void maybeTraceAll(Input& input);

/// Turns the event loop often enough for a message to be answered and the answer acted on.
void turnLoop();

/// Turns the event loop and hurries its timers until the condition holds. All parties are in this
/// process, so there is nothing to wait for.
void requireSoon(std::function<bool()> const& condition, std::string_view promise);

} // namespace Fuzzing
