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

PtrInterface::NotifieeConst::~NotifieeConst() { NotifieeConst::notifierIs(nullptr); }

void NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier.get() == notifier_)
    return;
  if (notifier_)
    notifier_->notifieeList_->unbind(*this);
  notifier_ = notifier.get();
  if (notifier_) {
    if (!notifier_->notifieeList_)
      notifier_->notifieeList_ = std::make_unique<NotifieeList>(*notifier_);
    notifier_->notifieeList_->bind(*this);
  }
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

void NotifieeConst::hasNotificationActiveIs(bool active) {
  PtrInterface::hasNotificationActiveIs(active);
  updateMembership();
}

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
  }
}

void NotifieeList::deleteMember(Notifiee& reactor) {
  if (!std::exchange(reactor.isMember_, false))
    return;
  members_[reactor.memberAt_] = nullptr;
  ++leftMembers_;
  if (visits_ == 0 && 2 * leftMembers_ >= members_.size())
    closeGaps();
}

void NotifieeList::closeGaps() {
  std::erase(members_, nullptr);
  leftMembers_ = 0;
  for (std::size_t i = 0; i < members_.size(); ++i)
    members_[i]->memberAt_ = i;
}

void NotifieeList::bind(Notifiee& reactor) {
  reactor.boundAt_ = bound_.size();
  bound_.push_back(&reactor);
}

void NotifieeList::unbind(Notifiee& reactor) {
  deleteMember(reactor);
  Notifiee* const last = bound_.back();
  bound_[reactor.boundAt_] = last;
  last->boundAt_ = reactor.boundAt_;
  bound_.pop_back();
}

void NotifieeList::deleteAll() {
  members_.clear();
  leftMembers_ = 0;
  for (Notifiee* const reactor : std::exchange(bound_, {})) {
    reactor->notifier_ = nullptr;
    reactor->isMember_ = false;
    reactor->hold_ = nullptr;
  }
}

void NotifieeList::doVisit(Visitor const& visitor) {
  Ptr<PtrInterface const> const notifier(&notifier_);
  FirstException first;
  ++visits_;
  // By index, because a handler may append members; and not as far as those.
  std::size_t const end = members_.size();
  for (bool const early : {true, false}) {
    for (std::size_t i = 0; i < end; ++i)
      if (members_[i] && members_[i]->hearsFirst_ == early)
        visit(*members_[i], visitor, first);
  }
  if (--visits_ == 0 && leftMembers_ != 0)
    closeGaps();
  first.rethrow();
}

void NotifieeList::visit(Notifiee& reactor, Visitor const& visitor, FirstException& first) const {
  // A reactor that is not counted cannot be held. It is known to exist only while it is bound.
  Ptr<Notifiee> const held = reactor.tracker_ ? &reactor : nullptr;
  try {
    visitor(reactor);
  } catch (...) {
    bool const exists = held || std::ranges::count(bound_, &reactor) != 0;
    reportException(exists ? &reactor : nullptr, first);
  }
}

void NotifieeList::reportException(Notifiee* reactor, FirstException& first) const {
  if (notifier_.ending_)
    FirstException::log();
  else
    first.keep();
  try {
    if (reactor)
      reactor->onNotificationException();
  } catch (...) {
    FirstException::log();
  }
}

} // namespace Zet
