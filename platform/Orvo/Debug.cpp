// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>

#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Orvo::Platform {
namespace {

// Routes debug messages from named handlers to one process-wide sink, or to standard error while
// none is set. Mask rules, by exact name or by prefix, reach the live handlers at once and are
// kept, so that a handler made later replays them in order. Handlers, rules and sink share one
// mutex, which is not held while a message is delivered.
struct MaskRule {
  std::string pattern;
  bool isPrefix;
  LevelMask mask;

  void applyTo(DebugHandler& handler) const {
    if (isPrefix ? handler.name().starts_with(pattern) : handler.name() == pattern)
      handler.levelMaskIs(mask);
  }
};

// The library starts no thread, but a host may keep a reader on each of its own.
struct Registry {
  std::mutex mutex;
  std::unordered_set<DebugHandler*> handlers;
  std::vector<MaskRule> rules;
  LogSink sink;
};

// Never destroyed, since static objects log and drop their handlers at exit.
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

void addRule(MaskRule rule) {
  std::scoped_lock const lock(registry().mutex);
  for (DebugHandler* handler : registry().handlers)
    rule.applyTo(*handler);
  // The newest rule goes last because the last match wins on replay. With prefix "Mem", then name
  // "MemA", then prefix "Mem" again, a new "MemA" gets the third mask, just as a live one did.
  std::erase_if(registry().rules, [&](MaskRule const& old) {
    return old.isPrefix == rule.isPrefix && old.pattern == rule.pattern;
  });
  registry().rules.push_back(std::move(rule));
}

// Returns a copy, so the sink runs unlocked and may itself log or create handlers without
// deadlock.
LogSink currentSink() {
  std::scoped_lock const lock(registry().mutex);
  return registry().sink;
}

void writeToStandardError(LogRecord const& record) {
  std::string const line = fmt::format("{} {} {}:{} {}\n", record.handler, record.level,
                                       record.source, record.line, record.text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string_view sourceName(std::string_view path) {
  path = path.substr(0, path.rfind('.'));
  std::size_t const file = path.rfind('/');
  if (file == std::string_view::npos || file == 0)
    return path;
  // "platform/Mem/Watch.cpp" gives "Mem/Watch". With a single slash rfind() returns npos, which
  // plus one is 0, so the whole path stays.
  return path.substr(path.rfind('/', file - 1) + 1);
}

} // namespace

LogSink logSinkIs(LogSink sink) {
  std::scoped_lock const lock(registry().mutex);
  return std::exchange(registry().sink, std::move(sink));
}

void levelMaskIs(std::string_view name, LevelMask mask) {
  addRule({.pattern = std::string(name), .isPrefix = false, .mask = mask});
}

void prefixLevelMaskIs(std::string_view prefix, LevelMask mask) {
  addRule({.pattern = std::string(prefix), .isPrefix = true, .mask = mask});
}

DebugHandler::DebugHandler(std::string name)
    : name_(std::move(name)), printableName_(escaped(name_)) {
  // Replaying the rules and joining the set under one lock leaves no gap in which a rule set by
  // another thread could miss this handler.
  std::scoped_lock const lock(registry().mutex);
  for (MaskRule const& rule : registry().rules)
    rule.applyTo(*this);
  registry().handlers.insert(this);
}

DebugHandler::~DebugHandler() {
  std::scoped_lock const lock(registry().mutex);
  registry().handlers.erase(this);
}

void DebugHandler::write(unsigned level, Origin const& origin, std::string_view text) const {
  if (!enabled(level))
    return;
  // Names and paths from outside reach many lines; escaped here, none can forge a line of its own.
  std::string const printable = escaped(text);
  LogRecord const record{printableName_,  level,       sourceName(origin.file),
                         origin.function, origin.line, printable};
  if (LogSink const sink = currentSink())
    sink(record);
  else
    writeToStandardError(record);
}

std::unique_ptr<DebugHandler> getDebugHandler(std::string name) {
  return std::make_unique<DebugHandler>(std::move(name));
}

} // namespace Orvo::Platform

Orvo::Platform::DebugHandler& Orvo::defaultDebugHandler() {
  static auto* const instance = new Platform::DebugHandler("Orvo");
  return *instance;
}
