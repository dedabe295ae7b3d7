// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ControlBase.h>
#include <Glarn/ReaderMounter.h>
#include <Orvo/SystemLog.h>
#include <SharedMem/UlmoFile.h>

namespace Glarn {

ReaderMounter::ReaderMounter(Orvo::Platform::DebugHandler& handler, ControlBase& map)
    : Watcher(handler),
      map_(&map),
      root_(handler, map.name(), false),
      watch_(handler, root_, Mem::ulmoFileName, this),
      timer_(Orvo::Platform::getTimerControl(this)),
      deferredEvent_(Orvo::Platform::getCallbackControl(this)) {
  if (!watch_.initialize()) {
    ORVO_TRACE(1,
               "ReaderMounter::ReaderMounter() failed to initialize watch, try to recompute path");
    watch_.recomputePath();
  }
}

void ReaderMounter::notify(std::string const& name, std::uint32_t /*mask*/) {
  ORVO_TRACE(5, "ReaderMounter::notify() {} eventName: {}", root_, name);
  countEvent();
  if (!serving() || name == Mem::corruptionFileName)
    return;
  if (!map_->notifying_ && map_->advertised_) {
    ORVO_TRACE(5, "ReaderMounter::notify() ignoring notify, advertised:1 notifying:0");
    return;
  }
  if (following_ || map_->detaching_) {
    deferredEvent_->schedule();
    return;
  }
  auto const self = shared_from_this();
  following_ = true;
  try {
    follow(name);
  } catch (...) {
    following_ = false;
    armTimer();
    throw;
  }
  following_ = false;
  bool const attached = fullyAttached();
  if (attached)
    remountTimeouts_ = 0;
  if (attached && watch_.watching())
    timer_->cancel();
  else
    armTimer();
}

void ReaderMounter::follow(std::string const& eventName) {
  SharedMem::UlmoId const announced = SharedMem::UlmoFile::read(debugHandler(), root_);
  SharedMem::UlmoId const mounted = map_->ulmoId();
  troubleIs(announced == 0 ? root_.openError(Mem::ulmoFileName) : std::nullopt);
  ORVO_TRACE(2,
             "GlarnMap::ReaderMounter::notify() eventName: {} ulmoId: {} glarnMap.ulmoId: {} "
             "mode: {}",
             eventName, announced, mounted, map_->mode());
  if (mounted == 0) {
    if (announced != 0)
      map_->attach();
  } else if (announced != mounted || !map_->table().filesInPlace()) {
    // The generation alone does not tell: process ids repeat, and a writer that keeps a table makes
    // a missing file again.
    map_->detach();
    if (serving())
      map_->attach();
  } else if (!fullyAttached()) {
    map_->attach(); // A shadow of the right table has only lost its connection.
  }
}

// Another user's directory or a lack of descriptors lasts, so it is told when it starts and when
// it ends, not at every attempt.
void ReaderMounter::troubleIs(std::optional<std::string> trouble) {
  if (trouble == trouble_)
    return;
  if (trouble)
    ORVO_TRACE(0, "ReaderMounter::notify() cannot follow {}: {}", root_.glarnName(), *trouble);
  else
    ORVO_TRACE(0, "ReaderMounter::notify() can follow {} again", root_.glarnName());
  trouble_ = std::move(trouble);
}

void ReaderMounter::armTimer() {
  ORVO_TRACE(5, "GlarnMap::ReaderMounter::notify() arming remount timer");
  timer_->arm(remountTime);
}

bool ReaderMounter::fullyAttached() const {
  return serving() && map_->mountStatus() == (map_->shadowing() ? 2 : 1);
}

void ReaderMounter::timeout() {
  watch_.recomputePath(); // The system may have refused the watch before.
  if (fullyAttached())
    notify("remount timeout", 0); // The timer only stands in for the watch.
  else
    retry();
}

void ReaderMounter::retry() {
  auto const self = shared_from_this();
  std::uint32_t const timeouts = ++remountTimeouts_;
  if (timeouts == 1) {
    ORVO_TRACE(1,
               "ReaderMounter::timeout() start retrying to mount {}. This message can be safely "
               "ignored if the writer is not running.",
               root_.glarnName());
  }
  notify("remount timeout", 0);
  if (!fullyAttached())
    return;
  auto const line = fmt::format("CANARY: {} ReaderMounter::timeout() remounted after {} timeouts",
                                debugHandler().name(), timeouts);
  ORVO_TRACE(1, "{}", line);
  Orvo::Platform::writeSystemLog(line);
}

} // namespace Glarn
