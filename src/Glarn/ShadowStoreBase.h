// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/IterHint.h>
#include <SharedMem/VersionAnchor.h>

#include <cstdint>

namespace Glarn {

/// What it takes to keep a shadow's local copy in step, whatever its records are.
class ShadowStoreControl {
public:
  /// In place of a notification's sequence: the slot is visited by a synchronisation.
  static constexpr std::uint64_t syncPass = ~std::uint64_t{0};

  virtual ~ShadowStoreControl() = default;

  virtual bool initialize() = 0;

  /// Empties the store, which must then be initialized again. Any callback may cause it.
  virtual void flush() = 0;

  /// Makes the local slot agree with the writer's and tells the owner what changed; with `compare`,
  /// an equal record is no change. False if the notification has been superseded meanwhile and was
  /// not applied. After an exception the call can be repeated, and nothing goes unreported.
  virtual bool doSlot(std::uint32_t slotIndex, std::uint64_t sequence, bool compare) = 0;

  virtual std::uint32_t numSlots() const = 0;

  /// Whether a `doSlot` or a `flush` is under way, as it is for every callback.
  virtual bool busy() const = 0;

  /// No callback is called from now on.
  virtual void silence() = 0;
};

/// A shadow's local copy, of whole values or of keys only. It reads as `GlarnBase` describes.
template <class K, class V>
class ShadowStoreBase : public ShadowStoreControl {
public:
  virtual V const& lookup(K const& key, bool& found, V* result) const = 0;
  virtual V const& directLookup(K const& key, bool& found, V* result) const = 0;
  virtual bool first(std::uint32_t bucket, V& value, IterHint& hint) const = 0;
  virtual bool next(K const& key, V& value, IterHint& hint) const = 0;

  /// These concern the entry being applied if the last lookup asked for that, and otherwise the
  /// last read of a shared slot.
  virtual void validateVersionAnchor() const = 0;
  virtual Mem::CacheVersionAnchor getCacheVersionAnchor() const = 0;
};

} // namespace Glarn
