// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Util.h>
#include <SharedMem/WriterSentry.h>

#include <algorithm>
#include <utility>

namespace Mem {
namespace {

/// The pause after a check: so many seconds at least, and so many times as long as the check took.
constexpr double shortestPause = 1;
constexpr double pauseFactor = 20;

} // namespace

WriterSentry::WriterSentry(Orvo::Platform::DebugHandler& handler, Notifiee& notifiee,
                           RootPath const& root)
    : Watcher(handler),
      notifiee_(notifiee),
      root_(root),
      watch_(handler, root, corruptionFileName, this),
      pause_(Orvo::Platform::getTimerControl(this)) {
  watch_.recomputePath();
}

void WriterSentry::notify(std::string const& name, std::uint32_t /*mask*/) {
  ORVO_TRACE(5, "WriterSentry::notify() {} eventName: {}", root_, name);
  countEvent();
  if (pause_->armed())
    checkDue_ = true;
  else
    check();
}

void WriterSentry::timeout() {
  if (std::exchange(checkDue_, false))
    check();
}

void WriterSentry::check() {
  // A writer that has detached has no table to answer for.
  if (notifiee_.ulmoId() == 0 || !root_.hasFile(corruptionFileName))
    return;
  double const start = Orvo::time();
  judge();
  pause_->arm(std::max(shortestPause, pauseFactor * (Orvo::time() - start)));
}

void WriterSentry::judge() {
  std::string const report = root_.readFile(corruptionFileName).value_or("");
  if (!notifiee_.validate() || !notifiee_.validateFiles()) {
    ORVO_TRACE(0, "WriterSentry: {} is corrupt; a reader reported {:?}", root_, report);
    return;
  }
  ORVO_TRACE(1, "WriterSentry: {} is sound; a reader reported {:?}", root_, report);
  root_.removeFile(corruptionFileName);
  // A table whose files have been cleaned up is not announced again.
  if (auto const id = notifiee_.ulmoId(); SharedMem::UlmoFile::read(debugHandler(), root_) == id)
    SharedMem::UlmoFile::write(debugHandler(), root_, id);
}

} // namespace Mem
