// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// Reactors: objects that hear the changes of another object, their notifier.
//
// A reactor hears a change once it is bound (`notifierIs`) and registered
// (`isRegisteredNotifieeIs`). Handlers run inside the mutator, after the change is complete, in
// the order in which the reactors registered. A handler may change the notifier, release it, and
// register, unregister or destroy any reactor; one that registers meanwhile first hears the next
// change. When a handler raises, the other reactors still hear the change, and the first exception
// then reaches the mutator's caller.

#include <Zet/PtrInterface.h>

#include <concepts>
#include <exception>
#include <typeinfo>
#include <vector>

namespace Zet {

/// The base of all reactors. Used directly, it binds to an object of any type and hears every
/// change through `handleNotification`.
class PtrInterface::NotifieeConst : public PtrInterface {
public:
  ~NotifieeConst() override;

  Ptr<PtrInterface const> notifier() const { return notifier_; }
  /// The same without a reference of its own, for a caller that the notifier outlives.
  PtrInterface const* notifierObject() const { return notifier_; }
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);

  bool isRegisteredNotifiee() const { return isRegistered_; }
  virtual void isRegisteredNotifieeIs(bool registered);

  /// A weak reactor does not keep its notifier alive, and is unbound when that ends.
  bool isWeakReference() const { return isWeak_; }
  void isWeakReferenceIs(bool weak);

  void hasNotificationActiveIs(bool active) override;

  /// The object on whose behalf this reactor acts.
  virtual PtrInterface const* zetReactor() const { return this; }

  /// A change for which this reactor has no typed handler. For a collection `key` points to the
  /// changed key, otherwise it is null.
  virtual void handleNotification(AttributeId /*attribute*/, void const* /*key*/) {}
  /// One of this reactor's handlers raised. The exception is the current one.
  virtual void onNotificationException() {}
  /// The notifier lost its last reference. It is still whole, children and members included.
  virtual void onZeroReferences() {}

  /// This reactor as the class that declares a handler, or null if it is not one.
  template <class Handlers>
  Handlers* handlersOf();

protected:
  /// Puts this reactor ahead of the ordinary ones, so that it hears a change before any of the
  /// changes that their handlers make in response. It must not change the notifier itself.
  void hearsFirstIs(bool first);

  /// The class that declares the handlers of the notifier's type, and this reactor as one of it
  /// (null if it is not). Null for a reactor that is bound to objects of any type.
  struct TypedHandlers {
    std::type_info const* kind = nullptr;
    void* reactor = nullptr;
  };
  virtual TypedHandlers typedHandlers() { return {}; }

private:
  friend NotifieeList;

  void updateMembership();

  PtrInterface const* notifier_ = nullptr;
  /// The reference that a strong reactor holds.
  Ptr<PtrInterface const> hold_;
  /// Positions in the notifier's lists, so that leaving one takes no search.
  std::size_t memberAt_ = 0;
  std::size_t boundAt_ = 0;
  bool isRegistered_ = false;
  bool isWeak_ = false;
  bool isMember_ = false;
  bool hearsFirst_ = false;
  /// Found when the reactor is bound, because a cast at every change would cost more than the
  /// rest of delivering it.
  TypedHandlers typedHandlers_;
};

/// The base of `T::NotifieeConst`, which adds a handler for each attribute of `T`.
template <class T>
class Reactor : public PtrInterface::NotifieeConst {
public:
  using Notifier = T;

  Ptr<T const> notifier() const { return static_cast<T const*>(NotifieeConst::notifier().get()); }

  /// An object of another type counts as null.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override {
    NotifieeConst::notifierIs(dynamicCast<T const>(notifier));
  }

private:
  TypedHandlers typedHandlers() final {
    using Handlers = typename T::NotifieeConst;
    return {&typeid(Handlers), dynamic_cast<Handlers*>(this)};
  }
};

/// A class of handlers that hears objects of one type only.
template <class Handlers>
concept TypedReactor = std::derived_from<Handlers, Reactor<typename Handlers::Notifier>>;

template <class Handlers>
Handlers* PtrInterface::NotifieeConst::handlersOf() {
  if (typedHandlers_.kind == &typeid(Handlers))
    return static_cast<Handlers*>(typedHandlers_.reactor);
  // Such a class derives from a `Reactor<T>`, and each of those says what it is when it is bound.
  if constexpr (TypedReactor<Handlers>) {
    if (!typedHandlers_.kind)
      return nullptr;
  }
  // Handlers of another class than the notifier type's own.
  return dynamic_cast<Handlers*>(this);
}

/// Makes `T::Notifiee` of `T::NotifieeConst`: the same reactor, but it may change its notifier.
template <class ConstReactor>
class MutableReactor : public ConstReactor {
public:
  using typename ConstReactor::Notifier;

  Ptr<Notifier> notifier() const { return const_cast<Notifier*>(ConstReactor::notifier().get()); }
};

/// Lets a series of calls go on when one raises. The first exception is kept for the caller; the
/// later ones are logged, since no caller will hear of them.
class FirstException {
public:
  /// Takes the exception being handled. Call it inside a catch block.
  void keep() noexcept;
  /// Logs the exception being handled, whatever came before.
  static void log() noexcept;
  void rethrow() const {
    if (first_)
      std::rethrow_exception(first_);
  }

private:
  std::exception_ptr first_;
};

/// The reactors of one object. Its members are those that are registered and active.
class NotifieeList {
public:
  using Notifiee = PtrInterface::NotifieeConst;

  explicit NotifieeList(PtrInterface const& notifier) : notifier_(notifier) {}
  NotifieeList(NotifieeList const&) = delete;
  NotifieeList& operator=(NotifieeList const&) = delete;
  ~NotifieeList() { deleteAll(); }

  bool empty() const { return members_.size() == leftMembers_; }

  /// Calls the visitor on each member, under the rules at the top of this file. A template, so
  /// that a change reaches each handler with no call in between.
  template <class Visitor>
  void doVisit(Visitor const& visitor);

private:
  friend Notifiee;

  void newMember(Notifiee& reactor);
  void deleteMember(Notifiee& reactor);
  void bind(Notifiee& reactor);
  void unbind(Notifiee& reactor);
  void deleteAll();
  void closeGaps();
  void endVisit() {
    if (--visits_ == 0 && leftMembers_ != 0)
      closeGaps();
  }
  /// The reactor whose handler runs in a visit, and whether it is still bound. A reactor that is
  /// not counted may be destroyed by its own handler, and another may then stand at its address,
  /// so only its leaving tells that it has gone; and a search of the list for every handler that
  /// raises would make a change that many reactors refuse cost the square of their number.
  struct Hearing {
    Notifiee* reactor = nullptr;
    bool bound = false;
    Hearing* outer = nullptr; ///< The visit that this one runs in, on the same list.
  };

  void reportException(Hearing const& hearing, bool held, FirstException& first) const;

  PtrInterface const& notifier_;
  /// In the order of registration. A member that leaves leaves a null, so that the positions stay
  /// as they are during a visit; the gaps are closed when they make up half the list.
  std::vector<Notifiee*> members_;
  std::size_t leftMembers_ = 0;
  /// Members that do not hear first.
  std::size_t ordinaryMembers_ = 0;
  /// No ordinary member stands before one that hears first, so that one pass in the list's order
  /// is the order in which they hear, as it nearly always is. It may stay false when it need not
  /// until the gaps are next closed.
  bool inHearingOrder_ = true;
  /// Members or not, so that none is left pointing at a notifier that has ended. In no order.
  std::vector<Notifiee*> bound_;
  unsigned visits_ = 0;
  /// That of the innermost visit under way.
  Hearing* hearing_ = nullptr;
};

template <class Visitor>
void NotifieeList::doVisit(Visitor const& visitor) {
  Ptr<PtrInterface const> const notifier(&notifier_);
  FirstException first;
  ++visits_;
  Hearing hearing{.outer = hearing_};
  hearing_ = &hearing;
  // By index, because a handler may append members; and not as far as those.
  std::size_t const end = members_.size();
  bool const inOrder = inHearingOrder_;
  for (bool const early : {true, false}) {
    for (std::size_t i = 0; i < end; ++i) {
      Notifiee* const reactor = members_[i];
      if (!reactor || (!inOrder && reactor->hearsFirst_ != early))
        continue;
      // A reactor that is not counted cannot be held. It is known to exist only while it is bound.
      Ptr<Notifiee> const held = reactor->tracker_ ? reactor : nullptr;
      hearing.reactor = reactor;
      hearing.bound = true;
      try {
        visitor(*reactor);
      } catch (...) {
        reportException(hearing, bool(held), first);
      }
    }
    if (inOrder)
      break;
  }
  hearing_ = hearing.outer;
  endVisit();
  first.rethrow();
}

inline bool hasReactors(PtrInterface const& object) {
  NotifieeList const* const list = object.notifieeList();
  return list && !list->empty() && object.hasNotificationActive();
}

/// Tells the reactors that an attribute changed, for a collection at the given key.
template <class Typed, class... Parameter, class... Key>
void notifyAttribute(PtrInterface const& object, AttributeId attribute,
                     void (Typed::*handler)(Parameter...), Key const&... key) {
  if (!hasReactors(object))
    return;
  // The key is copied because a handler may destroy whatever the caller's reference points into.
  auto const visitor = [attribute, handler, key...](PtrInterface::NotifieeConst& reactor) {
    if (Typed* const typed = reactor.handlersOf<Typed>())
      (typed->*handler)(key...);
    else if constexpr (sizeof...(key) == 0)
      reactor.handleNotification(attribute, nullptr);
    else
      reactor.handleNotification(attribute, &key...);
  };
  object.notifieeList()->doVisit(visitor);
}

/// Calls a handler that stands for no change of an attribute, so only on reactors that have it.
template <class Typed>
void notifyHandler(PtrInterface const& object, void (Typed::*handler)()) {
  if (!hasReactors(object))
    return;
  object.notifieeList()->doVisit([handler](PtrInterface::NotifieeConst& reactor) {
    if (Typed* const typed = reactor.handlersOf<Typed>())
      (typed->*handler)();
  });
}

} // namespace Zet
