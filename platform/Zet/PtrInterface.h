// SPDX-License-Identifier: Apache-2.0
#pragma once

// The base of everything that is shared through a `Ptr`.
//
// An object made by `allocate` ends with its last reference. While it is still whole, its reactors
// hear `onZeroReferences` and then the removal of whatever it owns; only then is it destroyed. A
// handler may take a reference meanwhile, and the object lives on for as long as that is kept.
//
// An object that lives anywhere else (on the stack, as a member) is never deleted by a `Ptr`, and
// its end is not announced. That suits reactors.

#include <Zet/AllocTrackTypeInfo.h>
#include <Zet/Arena.h>
#include <Zet/Ptr.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

namespace Zet {

class NotifieeList;
struct ZetType;

/// The number of an attribute within its type.
using AttributeId = std::int32_t;

/// The reference count.
class VFPtrInterface {
public:
  /// Makes all counts atomic, and nothing else. Set it before a second thread holds a `Ptr`.
  static inline bool enableThreadSafePointers = false;

  VFPtrInterface(VFPtrInterface const&) = delete;
  VFPtrInterface& operator=(VFPtrInterface const&) = delete;

  std::uint32_t references() const { return references_.load(std::memory_order_acquire); }
  void referencesInc() const { add(1); }
  void referencesDec() const {
    if (add(-1) == 0)
      maybeDelete();
  }

protected:
  VFPtrInterface() = default;
  virtual ~VFPtrInterface() = default;

  /// Called when the count has dropped to zero.
  virtual void maybeDelete() const = 0;

  /// Returns the new count.
  std::uint32_t add(int change) const {
    if (enableThreadSafePointers)
      return references_.fetch_add(change, std::memory_order_acq_rel) + change;
    std::uint32_t const count = references_.load(std::memory_order_relaxed) + change;
    references_.store(count, std::memory_order_relaxed);
    return count;
  }

private:
  mutable std::atomic<std::uint32_t> references_ = 0;
};

class PtrInterface : public VFPtrInterface {
public:
  class NotifieeConst;

  ~PtrInterface() override;

  static ZetType const _zetType;
  virtual ZetType const* fwkType() const { return &_zetType; }

  /// Null until a reactor is first bound to this object.
  NotifieeList* notifieeList() const { return notifieeList_.get(); }

  /// While this is off an object tells nobody of its changes, and a reactor hears of none.
  bool hasNotificationActive() const { return hasNotificationActive_; }
  virtual void hasNotificationActiveIs(bool active) { hasNotificationActive_ = active; }

  /// A mark for the object's owner, which by itself changes nothing.
  bool zetMarkedForDeletion() const { return markedForDeletion_; }
  void zetMarkedForDeletionIs(bool marked) { markedForDeletion_ = marked; }

  /// Calls `onZeroReferences` on the reactors, whatever the argument.
  virtual void zeroReferencesIs(bool);

  /// The arena that holds the object, or null when it is on the heap or elsewhere.
  Arena* arena() const { return inArena_ ? &Arena::of(this) : nullptr; }

protected:
  PtrInterface();

  /// Removes children and members, with the usual notifications, just before destruction.
  virtual void removeOwned() {}
  /// Has the object's hashed maps take their entries from the arena that holds it.
  virtual void placeMapsIn(Arena& /*arena*/) {}

private:
  template <class T, class... Args>
  friend Ptr<T> allocate(Args&&... args);
  template <class T, class... Args>
  friend Ptr<T> allocateIn(Arena& arena, Args&&... args);
  friend NotifieeList;

  void maybeDelete() const final;
  void announceEnd();

  bool hasNotificationActive_ = true;
  bool markedForDeletion_ = false;
  /// Set while the end is announced, when there is no caller for a handler's exception to reach.
  bool ending_ = false;
  /// Set by `allocateIn`. It fits beside the others, so an object on the heap is no larger for it.
  bool inArena_ = false;
  /// Set only while the count decides the object's life: not in its constructor or destructor.
  AllocTrackTypeInfo* tracker_ = nullptr;
  mutable std::unique_ptr<NotifieeList> notifieeList_;
};

/// Raises the range exception "null ValidPtr".
[[noreturn]] void throwNullValidPtr();

/// Makes an object on the heap that lives until its last reference goes. Never returns null.
template <class T, class... Args>
Ptr<T> allocate(Args&&... args) {
  T* const object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object)
    throwNullValidPtr();
  AllocTrackTypeInfo& tracker = AllocTrackTypeInfo::of<T>();
  tracker.trackAllocation();
  static_cast<PtrInterface*>(object)->tracker_ = &tracker;
  return object;
}

/// As `allocate`, in the arena. The members that the object makes, and its hashed maps' entries,
/// go there too. A class's own `operator new` is not asked, and a class too large for the arena
/// goes to the heap.
template <class T, class... Args>
Ptr<T> allocateIn(Arena& arena, Args&&... args) {
  if constexpr (sizeof(T) > Arena::largestPiece) {
    return allocate<T>(std::forward<Args>(args)...);
  } else {
    void* const place = arena.take(sizeof(T), alignof(T));
    if (!place)
      throwNullValidPtr();
    T* object = nullptr;
    try {
      object = ::new (place) T(std::forward<Args>(args)...);
    } catch (...) {
      arena.release();
      throw;
    }
    auto* const base = static_cast<PtrInterface*>(object);
    base->inArena_ = true;
    base->placeMapsIn(arena);
    AllocTrackTypeInfo& tracker = AllocTrackTypeInfo::of<T>();
    tracker.trackAllocation();
    base->tracker_ = &tracker;
    return object;
  }
}

/// As `allocate`, in the arena of the owner if it lies in one. This is how an object's members and
/// children are made.
template <class T, class... Args>
Ptr<T> allocateBeside(PtrInterface const& owner, Args&&... args) {
  if (Arena* const arena = owner.arena())
    return allocateIn<T>(*arena, std::forward<Args>(args)...);
  return allocate<T>(std::forward<Args>(args)...);
}

} // namespace Zet
