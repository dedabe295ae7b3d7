// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerReader.h>
#include <Glarn/GlarnBase.h>
#include <Glarn/GlarnReader.h>
#include <Glarn/Notify.h>
#include <Glarn/ShadowOwner.h>
#include <Glarn/ShadowStore.h>
#include <Glarn/Syncer.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Glarn {

/// The half of a shadow that knows nothing of keys and values: it attaches and detaches, and
/// decides whether the synchroniser or the notification queue feeds the store. They never do both
/// at once.
class GlarnShadowCore final : public Orvo::Debuggable,
                              private ConquerReader::Owner,
                              private Syncer::Owner {
public:
  GlarnShadowCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
                  ShadowOwner& owner, GlarnReaderCore& reader, bool asynchronous);

  /// The store asks the queue's reader whether a notification is live, so it is built afterwards.
  void storeIs(ShadowStoreControl& store) { store_ = &store; }
  ConquerReader& conquer() { return conquer_; }
  RootPath const& rootPath() const { return rootPath_; }

  bool initialize();
  void detach();
  void disown();

  void notifying(bool on);
  void yieldTimeIs(double seconds);
  void sampleIs(std::uint32_t count);

  bool quiesced() const;
  std::uint32_t mountStatus() const;
  bool queueInPlace() const { return conquer_.filesInPlace(); }

private:
  bool doInitialize();
  bool attach();
  void startFirstCopy();
  void reconnect();
  void catchUpAlone();
  std::uint64_t stableSequence();
  std::uint32_t prepareResync();

  bool doSlot(std::uint32_t slotIndex, std::uint64_t sequence) override;
  bool syncSlot(std::uint32_t slotIndex, bool compare) override;
  void resync() override;
  void syncComplete() override;
  void maybeEnableConquer() override;
  void corruptionDetected(std::string const& message) override;
  void handleDisconnect() override;
  bool initialized() const override { return initialized_; }
  double yieldTime() const override { return yieldTime_; }
  std::uint32_t sample() const override { return sample_; }

  RootPath const rootPath_;
  GlarnReaderCore& reader_;
  ReaderCounters& counters_;
  Syncer syncer_;
  ConquerReader conquer_;
  /// Null once disowned.
  ShadowOwner* owner_;
  ShadowStoreControl* store_ = nullptr;
  bool const asynchronous_;
  bool notifying_ = true;
  double yieldTime_ = 0.05;
  std::uint32_t sample_ = 8;
  /// The writer's sequence that the pending synchronisation brings the copy to.
  std::uint64_t syncSequence_ = 0;
  /// Set before the first callback can run, and so earlier than `initialized_`.
  bool attached_ = false;
  bool initialized_ = false;
  bool collectionReadySent_ = false;
};

/// A process-local copy of a writer's table, of whole values or of keys only, which the event loop
/// keeps in step.
///
/// The callbacks, replayed in order, always give the copy's contents, and the copy ends equal to
/// the table once the writer rests. It is no history: changes in quick succession are reported as
/// one. docs/lock-free-reads.md says why none is lost.
///
/// Any callback may read the shadow, pause it or detach it. Destruction calls no callback.
template <class K, class V>
class GlarnShadow final : public GlarnBase<K, V> {
public:
  /// The owner and the callbacks must outlive the shadow, or its `disown`.
  GlarnShadow(Orvo::Platform::DebugHandler& handler, std::string const& name, ShadowOwner& owner,
              Notify<K, V> const& notify, ShadowOptions options)
      : glarn_(handler, name),
        core_(handler, name, owner, glarn_, options.asynchronous),
        store_(makeStore(notify, options)) {
    core_.storeIs(*store_);
  }

  /// Attaches and starts the first copy. A shadow that is attached tries to connect to the writer
  /// and, if there is none, catches up with what the last one left. A failure, an exception or a
  /// callback that detaches leaves the shadow detached.
  bool initialize() override { return core_.initialize(); }
  void detach() override { core_.detach(); }
  /// Detaches for good, without a word to the owner or a callback, now or later.
  void disown() override { core_.disown(); }

  /// A shadow of whole values leaves the buffer alone.
  V const& lookup(K const& key, bool& found, V* valueBuffer) const override {
    return store_->lookup(key, found, valueBuffer);
  }
  V const& directLookup(K const& key, bool& found, V* valueBuffer) const override {
    return store_->directLookup(key, found, valueBuffer);
  }
  bool first(V& value, IterHint& hint) const override { return store_->first(0, value, hint); }
  bool next(K const& key, V& value, IterHint& hint) const override {
    return store_->next(key, value, hint);
  }

  std::uint32_t members() const override { return glarn_.counters().members; }
  std::uint32_t minSize() const override { return 0; }
  std::uint32_t maxSize() const override { return glarn_.maxSize(); }
  std::uint32_t capacity() const override { return glarn_.capacity(); }
  GlarnType type() const override { return GlarnType::shadow; }
  ReaderCounters readerCounters() const override { return glarn_.counters(); }

  /// While notifying is off the copy stands still, a first copy included.
  void notifying(bool on) override { core_.notifying(on); }
  void yieldTimeIs(double seconds) override { core_.yieldTimeIs(seconds); }
  void sampleIs(std::uint32_t count) override { core_.sampleIs(count); }

  std::uint64_t sequence() const override { return glarn_.counters().sequence; }
  bool quiesced() const override { return core_.quiesced(); }

  RootPath rootPath() const override { return core_.rootPath(); }
  std::string glarnName() const override { return core_.rootPath().glarnName(); }
  /// 2 while connected to the writer, else 1 if initialized, else 0.
  std::uint32_t mountStatus() const override { return core_.mountStatus(); }
  SharedMem::UlmoId ulmoId() const override { return glarn_.ulmoId(); }
  bool filesInPlace() const override { return glarn_.filesInPlace() && core_.queueInPlace(); }

  void validateVersionAnchor() const override { store_->validateVersionAnchor(); }
  Mem::CacheVersionAnchor getCacheVersionAnchor() const override {
    return store_->getCacheVersionAnchor();
  }

private:
  std::unique_ptr<ShadowStoreBase<K, V>> makeStore(Notify<K, V> const& notify,
                                                   ShadowOptions options) {
    if (options.keyshadow)
      return std::make_unique<KeyShadowStore<K, V>>(core_.debugHandler(), core_.rootPath(), glarn_,
                                                    core_.conquer(), notify, options.notifyFlush);
    return std::make_unique<ShadowStore<ValueShadowSlot<K, V>>>(
        core_.debugHandler(), glarn_, core_.conquer(), notify, options.notifyFlush);
  }

  GlarnReader<K, V> glarn_;
  GlarnShadowCore core_;
  std::unique_ptr<ShadowStoreBase<K, V>> const store_;
};

} // namespace Glarn
