// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>
#include <Zet/Exception.h>
#include <Zet/PtrInterface.h>
#include <Zet/Reactor.h>

namespace Zet {

PtrInterface::PtrInterface() = default;
PtrInterface::~PtrInterface() = default;

void PtrInterface::zeroReferencesIs(bool) {
  if (hasReactors(*this))
    notifieeList_->doVisit([](NotifieeConst& reactor) { reactor.onZeroReferences(); });
}

void PtrInterface::maybeDelete() const {
  if (!tracker_)
    return;
  // Only `allocate` sets a tracker, and what it makes is not const.
  auto& self = const_cast<PtrInterface&>(*this);

  // This reference keeps those that the handlers take and drop from ending the object again.
  add(1);
  self.announceEnd();
  if (add(-1) != 0)
    return;
  notifieeList_.reset();
  std::exchange(self.tracker_, nullptr)->trackDeallocation();
  if (inArena_) {
    Arena& arena = Arena::of(this);
    // The destructor is virtual, so this ends the whole object and frees nothing.
    self.~PtrInterface();
    arena.release();
  } else {
    delete this;
  }
}

void PtrInterface::announceEnd() {
  ending_ = true;
  try {
    zeroReferencesIs(true);
    if (references() == 1)
      removeOwned();
  } catch (...) {
    ORVO_TRACE_TO(Orvo::defaultDebugHandler(), 0, "PtrInterface::maybeDelete() {}",
                  Orvo::currentExceptionText());
  }
  ending_ = false;
}

void throwNullValidPtr() { throwRangeException("null ValidPtr"); }

} // namespace Zet
