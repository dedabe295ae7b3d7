// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>
#include <Zet/Reactor.h>

#include <algorithm>

namespace Zet {

using NotifieeConst = PtrInterface::NotifieeConst;

void FirstException::keep() noexcept {
  if (first_)
    log();
  else
    first_ = std::current_exception();
}

void FirstException::log() noexcept {
  ORVO_TRACE_TO(Orvo::defaultDebugHandler(), 0, "FirstException::log() a handler raised {}",
                Orvo::currentExceptionText());
}

// Leaves both of the notifier's lists, so that neither keeps a pointer to a destroyed reactor.
PtrInterface::NotifieeConst::~NotifieeConst() { NotifieeConst::notifierIs(nullptr); }

void NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  // Binding again to the same notifier keeps the reactor's place in the hearing order.
  if (notifier.get() == notifier_)
    return;
  if (notifier_)
    notifier_->notifieeList_->unbind(*this);
  notifier_ = notifier.get();
  if (notifier_) {
    if (!notifier_->notifieeList_)
      notifier_->notifieeList_ = std::make_unique<NotifieeList>(*notifier_);
    notifier_->notifieeList_->bind(*this);
    typedHandlers_ = typedHandlers();
  }
  // A reactor that was registered before it was bound joins the members here.
  updateMembership();
  // Last, because this may end the old notifier and so run handlers.
  hold_ = isWeak_ ? nullptr : notifier_;
}

void NotifieeConst::isRegisteredNotifieeIs(bool registered) {
  isRegistered_ = registered;
  updateMembership();
}

void NotifieeConst::isWeakReferenceIs(bool weak) {
  isWeak_ = weak;
  hold_ = isWeak_ ? nullptr : notifier_;
}

// The count covers members only, so for others just the flag changes. A member's switch marks the
// order as broken without checking it, and visits take two passes until closeGaps looks again.
void NotifieeConst::hearsFirstIs(bool first) {
  if (isMember_ && first != hearsFirst_) {
    NotifieeList& list = *notifier_->notifieeList_;
    list.ordinaryMembers_ = first ? list.ordinaryMembers_ - 1 : list.ordinaryMembers_ + 1;
    list.inHearingOrder_ = false;
  }
  hearsFirst_ = first;
}

void NotifieeConst::hasNotificationActiveIs(bool active) {
  PtrInterface::hasNotificationActiveIs(active);
  updateMembership();
}

// Safe to repeat, since joining twice or leaving twice does nothing.
void NotifieeConst::updateMembership() {
  if (!notifier_)
    return;
  if (isRegistered_ && hasNotificationActive())
    notifier_->notifieeList_->newMember(*this);
  else
    notifier_->notifieeList_->deleteMember(*this);
}

void NotifieeList::newMember(Notifiee& reactor) {
  if (!std::exchange(reactor.isMember_, true)) {
    reactor.memberAt_ = members_.size();
    members_.push_back(&reactor);
    // If A is ordinary and B, which hears first, joins after it, one pass would reach A too early.
    if (!reactor.hearsFirst_)
      ++ordinaryMembers_;
    else if (ordinaryMembers_ != 0)
      inHearingOrder_ = false;
  }
}

void NotifieeList::deleteMember(Notifiee& reactor) {
  if (!std::exchange(reactor.isMember_, false))
    return;
  // The slot stays, because a visit goes by index and would skip a reactor if later ones moved
  // down.
  members_[reactor.memberAt_] = nullptr;
  ++leftMembers_;
  if (!reactor.hearsFirst_)
    --ordinaryMembers_;
  // Of five members, the third to leave closes the gaps (6 >= 5), unless a visit is under way;
  // then endVisit does it.
  if (visits_ == 0 && 2 * leftMembers_ >= members_.size())
    closeGaps();
}

void NotifieeList::closeGaps() {
  // Keeps the order of those that remain, but their positions shift and are renumbered below.
  std::erase(members_, nullptr);
  leftMembers_ = 0;
  inHearingOrder_ = std::ranges::is_partitioned(members_, &Notifiee::hearsFirst_);
  for (std::size_t i = 0; i < members_.size(); ++i)
    members_[i]->memberAt_ = i;
}

void NotifieeList::bind(Notifiee& reactor) {
  reactor.boundAt_ = bound_.size();
  bound_.push_back(&reactor);
}

void NotifieeList::unbind(Notifiee& reactor) {
  // Visits can nest, and the same reactor may be heard in several of them, so the whole chain is
  // marked.
  for (Hearing* hearing = hearing_; hearing; hearing = hearing->outer) {
    if (hearing->reactor == &reactor)
      hearing->bound = false;
  }
  deleteMember(reactor);
  Notifiee* const last = bound_.back();
  // The last entry fills the vacated place. If the reactor is itself the last, this changes
  // nothing and pop_back removes it.
  bound_[reactor.boundAt_] = last;
  last->boundAt_ = reactor.boundAt_;
  bound_.pop_back();
}

void NotifieeList::deleteAll() {
  members_.clear();
  leftMembers_ = 0;
  ordinaryMembers_ = 0;
  inHearingOrder_ = true;
  for (Notifiee* const reactor : std::exchange(bound_, {})) {
    // With a null notifier, the reactor's own destructor later returns early and does not reach
    // for this list.
    reactor->notifier_ = nullptr;
    reactor->isMember_ = false;
    reactor->hold_ = nullptr;
  }
}

void NotifieeList::reportException(Hearing const& hearing, bool held, FirstException& first) const {
  if (notifier_.ending_)
    FirstException::log();
  else
    first.keep();
  try {
    if (held || hearing.bound)
      hearing.reactor->onNotificationException();
  } catch (...) {
    // Logged only, so that it neither replaces the first exception nor stops the visit.
    FirstException::log();
  }
}

} // namespace Zet
