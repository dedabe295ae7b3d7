// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// Logging. Every component writes to a named debug handler, whose level mask says which of its
// lines are built at all: bit n lets level n through. Level 0 is for failures and is on by default.

#include <Orvo/Exception.h>
#include <Orvo/Format.h>

#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Orvo {

/// Where in the code a line is logged.
struct Origin {
  char const* file;
  char const* function;
  int line;
};

namespace Platform {

using LevelMask = std::uint32_t;
inline constexpr LevelMask defaultLevelMask = 1;
inline constexpr LevelMask allLevels = ~LevelMask{0};

/// One line, as the sink gets it. The views last only for the sink's call. Handler name and text
/// come escaped, so that a sink may write them as they are and still write one line.
struct LogRecord {
  std::string_view handler;
  unsigned level;
  std::string_view source; ///< Folder and file without extension, as in "Glarn/SlotTable".
  std::string_view function;
  int line;
  std::string_view text;
};

/// A sink must not throw: lines are logged from destructors too.
using LogSink = std::function<void(LogRecord const&)>;

/// Replaces the process's sink and returns the previous one. The empty sink is standard error.
LogSink logSinkIs(LogSink sink);

/// Set the mask of the handlers, present and future, with this name or with names that begin with
/// this prefix. Where several settings match a name, the latest holds.
void levelMaskIs(std::string_view name, LevelMask mask);
void prefixLevelMaskIs(std::string_view prefix, LevelMask mask);

/// A named source of log lines. Several handlers may bear one name.
class DebugHandler {
public:
  explicit DebugHandler(std::string name);
  DebugHandler(DebugHandler const&) = delete;
  DebugHandler& operator=(DebugHandler const&) = delete;
  ~DebugHandler();

  std::string const& name() const { return name_; }
  LevelMask levelMask() const { return mask_.load(std::memory_order_relaxed); }
  void levelMaskIs(LevelMask mask) { mask_.store(mask, std::memory_order_relaxed); }
  bool enabled(unsigned level) const { return ((levelMask() >> level) & 1) != 0; }

  /// Hands a line to the sink if its level is on.
  void write(unsigned level, Origin const& origin, std::string_view text) const;

  /// What `ORVO_TRACE` calls once it has found the level on.
  template <class... Args>
  [[gnu::cold, gnu::noinline]] void log(unsigned level, Origin const& origin,
                                        fmt::format_string<Args const&...> format,
                                        Args const&... args) const {
    write(level, origin, fmt::vformat(format, fmt::make_format_args(args...)));
  }

private:
  std::atomic<LevelMask> mask_ = defaultLevelMask;
  std::string name_;
  std::string printableName_; ///< What the sinks get: a name may come from outside too.
};

std::unique_ptr<DebugHandler> getDebugHandler(std::string name);

} // namespace Platform

/// Base of a class that logs: to its owner's handler, which must outlive it, or to one of its own.
class Debuggable {
public:
  explicit Debuggable(Platform::DebugHandler& handler) : handler_(&handler) {}
  explicit Debuggable(std::string name)
      : owned_(Platform::getDebugHandler(std::move(name))), handler_(owned_.get()) {}

  Platform::DebugHandler& debugHandler() const { return *handler_; }

protected:
  ~Debuggable() = default;

private:
  std::shared_ptr<Platform::DebugHandler> owned_;
  Platform::DebugHandler* handler_;
};

/// The handler "Orvo", for code that has none of its own.
Platform::DebugHandler& defaultDebugHandler();

/// Logs the text at level 0, then throws it as an `Error`.
template <class Error, class... Args>
[[noreturn, gnu::cold, gnu::noinline]] void
debugAndThrow(Platform::DebugHandler const& handler, Origin const& origin,
              fmt::format_string<Args const&...> format, Args const&... args) {
  std::string text = fmt::vformat(format, fmt::make_format_args(args...));
  handler.write(0, origin, text);
  throw Error(std::move(text));
}

template <class... Args>
[[noreturn]] void
debugAndThrowAssertException(Platform::DebugHandler const& handler, Origin const& origin,
                             fmt::format_string<Args const&...> format, Args const&... args) {
  debugAndThrow<AssertException>(handler, origin, format, args...);
}

} // namespace Orvo

// The macros exist to capture the origin and to leave the arguments unevaluated while a level is
// off. Those without a handler argument use the `debugHandler()` that is in scope.

#define ORVO_HERE (::Orvo::Origin{__FILE__, __func__, __LINE__})

#define ORVO_TRACE_TO(handler, level, ...)                                                         \
  (__builtin_expect((handler).enabled(level), false)                                               \
       ? (handler).log(level, ORVO_HERE, __VA_ARGS__)                                              \
       : void())
#define ORVO_TRACE(level, ...) ORVO_TRACE_TO(debugHandler(), level, __VA_ARGS__)

#define ORVO_THROW_TO(handler, Error, ...)                                                         \
  ::Orvo::debugAndThrow<Error>(handler, ORVO_HERE, __VA_ARGS__)
#define ORVO_THROW(Error, ...) ORVO_THROW_TO(debugHandler(), Error, __VA_ARGS__)

#define ORVO_FAIL_TO(handler, ...)                                                                 \
  ::Orvo::debugAndThrowAssertException(handler, ORVO_HERE, __VA_ARGS__)
#define ORVO_FAIL(...) ORVO_FAIL_TO(debugHandler(), __VA_ARGS__)

#define ORVO_ASSERT(condition, ...)                                                                \
  (__builtin_expect(static_cast<bool>(condition), true) ? void() : ORVO_FAIL(__VA_ARGS__))
