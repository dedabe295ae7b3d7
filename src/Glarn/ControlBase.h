// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/MapDescriptor.h>
#include <Glarn/ShadowOwner.h>
#include <Glarn/TableControl.h>
#include <Orvo/Debug.h>
#include <SharedMem/VersionAnchor.h>
#include <SharedMem/WriterSentry.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Glarn {

class ReaderMounter;

/// All of a map, `GlarnMap`, that does not depend on its records: setting it up, and choosing the
/// one table object behind it as writers come and go.
///
/// A change callback or `onReadyFn` may call anything on the map, and may destroy it. Each
/// operation here therefore holds on to what it is using, and looks whether the map is still there
/// before it goes on after a call that can reach the owner.
class ControlBase : public Mem::AnchorValidator,
                    public Mem::WriterSentry::Notifiee,
                    public ShadowOwner {
public:
  ControlBase(ControlBase const&) = delete;
  ControlBase& operator=(ControlBase const&) = delete;
  /// Calls no callback and removes no file.
  ~ControlBase() override;

  /// Sets the map up. A reader or shadow mounts now if it can, and else when the writer appears.
  /// Repeating the call does nothing; other options, or options that make no sense, raise
  /// `Orvo::InvalidInitializeException`.
  void init(MapDescriptor const& md);
  void init(GlarnType mode, bool localMem, std::uint32_t maxSize) {
    init({.mode = mode, .localMem = localMem, .maxSize = maxSize});
  }
  bool initialized() const { return initialized_; }
  GlarnType mode() const { return md_.mode; }

  /// Lets the owner of an asynchronous map hear changes from now on. The map calls it by itself
  /// when it becomes ready, unless there is an `onReadyFn`.
  void advertiseCollectionReady();
  void collectionReadyIs(bool ready) final;

  /// Mounts now if the writer is there, without waiting for the event loop.
  void tryAttach() const;
  /// Lets go of the table. A reader or shadow mounts again by itself.
  void detach();
  /// Lets go of the table for good; `init` may follow.
  void controlDetach();
  /// Removes a writer's files.
  void cleanup();
  void cleanupAndDetach();

  /// A writer raises `Orvo::CorruptionDetectedException`. Any other map detaches, and leaves a
  /// marker that asks the writer to check the table.
  void corruptionDetected(std::string const& message) final;
  void handleDisconnect() final;

  /// While notifying is off a shadow stands still, and no map follows a writer's restart.
  void notifying(bool on) const;
  /// A shadow gives the event loop back after so many seconds of work, or never for 0. It looks at
  /// the clock after every `sample` records.
  void yieldTimeIs(double seconds) const;
  void sampleIs(std::uint32_t sample) const;

  bool validate() override;
  bool validateFiles() override;

  std::uint32_t members() const { return table_->members(); }
  std::uint32_t maxSize() const { return table_->maxSize(); }
  std::uint32_t capacity() const { return table_->capacity(); }
  std::string rootPath() const { return table_->rootPath().path(); }
  std::string glarnName() const { return table_->glarnName(); }
  SharedMem::UlmoId ulmoId() const override { return table_->ulmoId(); }
  /// 0 without a shared table, 1 with one, 2 for a shadow that is also connected to its writer.
  std::uint32_t mountStatus() const;
  std::uint64_t sequence() const;
  /// Whether a shadow has caught up with its writer, or all shadows with this writer.
  bool quiesced() const;
  bool clientQuiesced(std::string const& readerName) const;
  /// The table's last writer, as "program:pid".
  std::string owner() const;
  /// What a writer records in its slot file as the type that owns the table.
  virtual std::string classType() const { return {}; }

  ReaderCounters readerCounters() const;
  Writer::Counters writerCounters() const;

  void validateVersionAnchor() const override { table_->validateVersionAnchor(); }
  Mem::CacheVersionAnchor getCacheVersionAnchor() const override {
    return table_->getCacheVersionAnchor();
  }
  bool compareVersionAnchor(Mem::CacheVersionAnchor const& kept) const override {
    return kept == getCacheVersionAnchor();
  }

  Orvo::Platform::DebugHandler& debugHandler() const { return *handler_; }

protected:
  using TablePtr = std::shared_ptr<TableControl>;

  /// The derived class installs the first table object.
  explicit ControlBase(std::string name);

  /// The table's name. A new one holds for the table objects built from then on.
  std::string const& name() const { return name_; }
  void nameIs(std::string name) { name_ = std::move(name); }
  void debugHandlerIs(std::string handlerName);

  TableControl& table() const { return *table_; }
  void tableIs(TablePtr table);
  /// Starts over with an empty local table, which serves until `init`.
  void resetToLocalWriter();

  /// For a guarded operation that has caught its table's complaint.
  void reportCorruption(Orvo::CorruptionDetectedException const& error) const;
  /// The same for a change, which cannot go on with a default value.
  [[noreturn]] void abandonChange(Orvo::CorruptionDetectedException const& error,
                                  char const* operation);

  /// Builds a table object or companion that may outlive the map, together with what it refers to.
  template <class T, class... Args>
  std::shared_ptr<T> make(std::shared_ptr<void const> alsoKept, Args&&... args) const {
    return {new T(*handler_, std::forward<Args>(args)...),
            [handler = handler_, alsoKept = std::move(alsoKept)](T* object) { delete object; }};
  }

private:
  friend class ReaderMounter;

  virtual TablePtr makePlaceholder(TablePtr detached) = 0;
  virtual TablePtr makeWriter(MapDescriptor const& md) = 0;
  virtual TablePtr makeTemporary() = 0;
  virtual TablePtr makeReader() = 0;
  virtual TablePtr makeShadow(ShadowOptions options) = 0;
  virtual void silenceCallbacks() = 0;
  virtual void enableCallbacks() = 0;
  virtual void notifyCollection() = 0;

  void checkOptions(MapDescriptor const& md) const;
  void initWriter();
  void initReader();
  bool repeatsInit(MapDescriptor const& md) const;
  TablePtr createDefaultLocalWriter();
  void attach();
  void retire(TablePtr table) const;
  void dropCompanion();
  bool shadowing() const;
  std::weak_ptr<void const> lifetime() const { return lifetime_; }

  std::string name_;
  std::shared_ptr<Orvo::Platform::DebugHandler> handler_;
  TablePtr table_;
  /// A map of a shared table has one or the other.
  std::shared_ptr<ReaderMounter> mounter_;
  std::shared_ptr<Mem::WriterSentry> sentry_;
  MapDescriptor md_;
  bool initialized_ = false;
  bool advertised_ = false;
  /// The table object is in the middle of its `detach`, calling the owner.
  bool detaching_ = false;
  mutable bool notifying_ = true;
  mutable double yieldTime_ = 0.05;
  mutable std::uint32_t sample_ = 8;
  std::shared_ptr<void const> lifetime_ = std::make_shared<char>();
};

} // namespace Glarn
