#include <Orvo/Debug.h>
#include <Zet/Reactor.h>

#include <algorithm>

namespace Zet {

using NotifieeConst = PtrInterface::NotifieeConst;

namespace {

void logHandlerException() {
  ORVO_TRACE_TO(Orvo::defaultDebugHandler(), 0, "NotifieeList::doVisit() a handler raised {}",
                Orvo::currentExceptionText());
}

} // namespace

PtrInterface::NotifieeConst::~NotifieeConst() { NotifieeConst::notifierIs(nullptr); }

void NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier.get() == notifier_)
    return;
  if (notifier_) {
    notifier_->notifieeList_->deleteMember(*this);
    std::erase(notifier_->notifieeList_->bound_, this);
  }
  notifier_ = notifier.get();
  if (notifier_) {
    if (!notifier_->notifieeList_)
      notifier_->notifieeList_ = std::make_unique<NotifieeList>(*notifier_);
    notifier_->notifieeList_->bound_.push_back(this);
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
  if (!reactor.isMember_) {
    members_.push_back(&reactor);
    reactor.isMember_ = true;
  }
}

void NotifieeList::deleteMember(Notifiee& reactor) {
  if (!std::exchange(reactor.isMember_, false))
    return;
  auto const position = std::ranges::find(members_, &reactor);
  if (visits_ == 0)
    members_.erase(position);
  else
    *position = nullptr;
}

void NotifieeList::deleteAll() {
  members_.clear();
  for (Notifiee* const reactor : std::exchange(bound_, {})) {
    reactor->notifier_ = nullptr;
    reactor->isMember_ = false;
    reactor->hold_ = nullptr;
  }
}

void NotifieeList::doVisit(Visitor const& visitor) {
  Ptr<PtrInterface const> const notifier(&notifier_);
  std::exception_ptr first;
  ++visits_;
  // By index, because a handler may append members; and not as far as those.
  std::size_t const end = members_.size();
  for (bool const early : {true, false}) {
    for (std::size_t i = 0; i < end; ++i)
      if (members_[i] && members_[i]->hearsFirst_ == early)
        visit(*members_[i], visitor, first);
  }
  if (--visits_ == 0)
    std::erase(members_, nullptr);
  if (first)
    std::rethrow_exception(first);
}

void NotifieeList::visit(Notifiee& reactor, Visitor const& visitor,
                         std::exception_ptr& first) const {
  // A reactor that is not counted cannot be held. It is known to exist only while it is bound.
  Ptr<Notifiee> const held = reactor.tracker_ ? &reactor : nullptr;
  try {
    visitor(reactor);
  } catch (...) {
    bool const exists = held || std::ranges::count(bound_, &reactor) != 0;
    reportException(exists ? &reactor : nullptr, first);
  }
}

void NotifieeList::reportException(Notifiee* reactor, std::exception_ptr& first) const {
  if (first || notifier_.ending_)
    logHandlerException();
  else
    first = std::current_exception();
  try {
    if (reactor)
      reactor->onNotificationException();
  } catch (...) {
    logHandlerException();
  }
}

} // namespace Zet
