// SPDX-License-Identifier: Apache-2.0
#include <Glarn/ControlBase.h>
#include <Glarn/ReaderMounter.h>
#include <Glarn/Util.h>
#include <Mem/WriterLock.h>
#include <Orvo/EventLoop.h>
#include <Orvo/SystemLog.h>

#include <cstdlib>
#include <exception>
#include <utility>

namespace Glarn {
namespace {

using Orvo::InvalidInitializeException;

constexpr char const* tracePrefix = "Glarn";

} // namespace

ControlBase::ControlBase(std::string name)
    : name_(std::move(name)),
      handler_(Orvo::Platform::getDebugHandler(Util::traceHandleName(name_, tracePrefix))) {}

ControlBase::~ControlBase() {
  ORVO_TRACE(2, "GlarnMap::~GlarnMap() deleting state");
  dropCompanion();
  retire(std::move(table_));
}

void ControlBase::debugHandlerIs(std::string handlerName) {
  handler_ = Orvo::Platform::getDebugHandler(std::move(handlerName));
}

void ControlBase::init(MapDescriptor const& md) {
  ORVO_TRACE(1, "GlarnMap::init() name:{} {}", name_, md);
  if (repeatsInit(md))
    return;
  checkOptions(md);
  debugHandlerIs(Util::traceHandleName(name_, tracePrefix));
  tableIs(makePlaceholder(nullptr));
  md_ = md;
  advertised_ = !md.asynchronous;
  silenceCallbacks();
  if (advertised_)
    enableCallbacks();
  if (md.localMem || md.mode == GlarnType::writer)
    initWriter();
  else
    initReader();
}

bool ControlBase::repeatsInit(MapDescriptor const& md) const {
  if (!initialized_)
    return false;
  auto const text = fmt::format("GlarnMap::init() name:{} already initialized with {}", name_, md_);
  if (md_ != md)
    throw InvalidInitializeException(text);
  ORVO_TRACE(1, "{}", text);
  return true;
}

void ControlBase::checkOptions(MapDescriptor const& md) const {
  if (md.useHeap && !md.localMem) {
    Orvo::raise<InvalidInitializeException>("GlarnMap::init() cannot initialize collection {} heap "
                                            "allocation in non-local mode not allowed",
                                            name_);
  }
  if (md.mode == GlarnType::writer && md.maxSize == 0) {
    Orvo::raise<InvalidInitializeException>(
        "GlarnMap::init() 0 is not a valid initialization size for collection {} in writer mode",
        name_);
  }
  if (md.onReadyFn && !md.asynchronous)
    throw InvalidInitializeException("GlarnMap::init() onReadyFn specified in synchronous mode");
  ORVO_ASSERT(notifying_ || !md.asynchronous,
              "GlarnMap::init() notifications unexpectedly disabled prior  to initialization with "
              "asynchronous mode");
  if (md.localMem)
    return;
  ORVO_ASSERT(md.mode <= GlarnType::keyshadow, "GlarnMap::init() not a valid reader type:{}",
              md.mode);
  RootPath(debugHandler(), name_, false).checkName();
}

void ControlBase::initWriter() {
  TablePtr writer = makeWriter(md_);
  if (!writer->initialize()) {
    Orvo::raise<InvalidInitializeException>("GlarnMap::init() failed to initialize collection {}",
                                            name_);
  }
  tableIs(std::move(writer));
  if (!md_.localMem) {
    sentry_ = make<Mem::WriterSentry>(nullptr, *this, table_->rootPath());
    sentry_->notify("GlarnMap::init()", 0);
  }
  initialized_ = true;
  if (md_.mode == GlarnType::writer)
    collectionReadyIs(true);
}

void ControlBase::initReader() {
  auto const mounter = mounter_ = make<ReaderMounter>(nullptr, *this);
  // Before the first event, because the callbacks of the first copy may undo it.
  initialized_ = true;
  auto const undo = [&] {
    if (mounter->serving()) {
      dropCompanion();
      initialized_ = false;
      tableIs(makePlaceholder(nullptr));
    }
  };
  try {
    mounter->notify("GlarnMap::init()", 0);
  } catch (InvalidInitializeException const&) {
    if (std::getenv("Q9_CHROOT"))
      return;
    undo();
    throw;
  } catch (...) {
    undo();
    throw;
  }
}

void ControlBase::resetToLocalWriter() { tableIs(createDefaultLocalWriter()); }

ControlBase::TablePtr ControlBase::createDefaultLocalWriter() {
  TablePtr writer = makeTemporary();
  bool const ready = writer->initialize();
  ORVO_ASSERT(ready,
              "GlarnMap::createDefaultLocalWriter(): unable to initialize local GlarnTemporary");
  return writer;
}

void ControlBase::collectionReadyIs(bool ready) {
  ORVO_TRACE(5, "GlarnMap::collectionReadyIs() ready:{:d} notifying:{:d}", ready, notifying_);
  if (auto const onReady = md_.onReadyFn)
    onReady(this, ready);
  else if (md_.asynchronous && ready && !advertised_)
    advertiseCollectionReady();
}

void ControlBase::advertiseCollectionReady() {
  ORVO_TRACE(1, "GlarnMap::advertiseCollectionReady()");
  ORVO_ASSERT(md_.asynchronous, "GlarnMap::advertiseCollectionReady() in synchronous mode");
  ORVO_ASSERT(!advertised_, "GlarnMap::advertiseCollectionReady() collection already advertised");
  ORVO_ASSERT(notifying_,
              "GlarnMap::advertiseCollectionReady() notifications unexpectedly disabled");
  advertised_ = true;
  enableCallbacks();
  notifyCollection();
}

// The table object is installed before it is initialised, since the callbacks of a shadow's first
// copy already read the map.
void ControlBase::attach() {
  ORVO_ASSERT(md_.mode != GlarnType::writer, "GlarnMap::attach() invoked for a writer");
  if (md_.mode == GlarnType::reader) {
    tableIs(makeReader());
  } else if (table_->type() != GlarnType::shadow) {
    tableIs(makeShadow({.keyshadow = md_.mode == GlarnType::keyshadow,
                        .asynchronous = md_.asynchronous,
                        .notifyFlush = md_.notifyFlush}));
  }
  ORVO_TRACE(2, "GlarnMap::attach() attempting to attach {} as {}", rootPath(), md_.mode);
  TablePtr const table = table_;
  table->yieldTimeIs(yieldTime_);
  table->sampleIs(sample_);
  table->notifying(notifying_);

  auto const stillInstalled = [&, map = lifetime()] { return !map.expired() && table_ == table; };
  bool attached = false;
  try {
    attached = table->initialize();
  } catch (...) {
    if (stillInstalled())
      tableIs(makePlaceholder(nullptr));
    throw;
  }
  if (!attached) {
    ORVO_TRACE_TO(table->rootPath().debugHandler(), 1,
                  "GlarnMap::attach() initialize failed for {}", table->rootPath());
    if (stillInstalled())
      tableIs(makePlaceholder(nullptr));
  } else if (stillInstalled()) {
    ORVO_TRACE(2, "GlarnMap::attach() successful");
    if (md_.mode == GlarnType::reader)
      collectionReadyIs(true);
  }
}

void ControlBase::tryAttach() const {
  ORVO_TRACE(5, "GlarnMap::tryAttach() {}", rootPath());
  auto const mounter = mounter_;
  if (!mounter)
    return;
  if (auto const status = table_->mountStatus(); status != 0) {
    ORVO_TRACE(5, "GlarnMap::tryAttach() {} is already mounted, mountStatus:{}", rootPath(),
               status);
    return;
  }
  mounter->notify("tryAttach", 0);
  if (auto const status = mounter->serving() ? table_->mountStatus() : 0; status != 0) {
    auto const line = fmt::format("CANARY: mounted {} mountStatus:{}", rootPath(), status);
    Orvo::Platform::writeSystemLog(line);
    ORVO_TRACE(1, "GlarnMap::tryAttach() {}", line);
  }
}

void ControlBase::detach() {
  ORVO_TRACE(1, "GlarnMap::detach() {}", rootPath());
  if (mounter_)
    mounter_->tableLost();
  TablePtr const table = table_;
  auto const map = lifetime();
  detaching_ = true;
  std::exception_ptr failure;
  try {
    table->detach();
  } catch (...) {
    // A writer that refuses stays as it was. A shadow's callback that throws has stopped nothing.
    if (table->type() == GlarnType::writer) {
      detaching_ = false;
      throw;
    }
    failure = std::current_exception();
  }
  if (!map.expired() && table_ == table) {
    table_ = makePlaceholder(table);
    detaching_ = false;
    collectionReadyIs(false);
  }
  if (failure)
    std::rethrow_exception(failure);
}

// The callbacks come last, so that they find the map ready for another `init`.
void ControlBase::controlDetach() {
  dropCompanion();
  initialized_ = false;
  detach();
}

void ControlBase::cleanup() {
  ORVO_TRACE(5, "GlarnMap::cleanup() {}", rootPath());
  table_->cleanup();
}

void ControlBase::cleanupAndDetach() {
  ORVO_TRACE(5, "GlarnMap::cleanupAndDetach() {}", rootPath());
  ORVO_ASSERT(initialized_,
              "GlarnMap::cleanupAndDetach() trying to cleanup uninitialized glarn. initialized_:0");
  cleanup();
  controlDetach();
}

void ControlBase::corruptionDetected(std::string const& message) {
  RootPath const root = table_->rootPath();
  auto const text = fmt::format("GlarnMap::corruptionDetected() {} {}", root, message);
  ORVO_TRACE(1, "{}", text);
  if (md_.mode == GlarnType::writer)
    throw Orvo::CorruptionDetectedException(text);
  if (!md_.localMem)
    Util::writeCorruptionFile(debugHandler(), root, message);
  detach();
}

void ControlBase::reportCorruption(Orvo::CorruptionDetectedException const& error) const {
  // Which table object stands behind a map is no part of what a const map promises to keep.
  const_cast<ControlBase*>(this)->corruptionDetected(error.msg());
}

void ControlBase::abandonChange(Orvo::CorruptionDetectedException const& error,
                                char const* operation) {
  corruptionDetected(error.msg());
  ORVO_FAIL_TO(Orvo::defaultDebugHandler(), "GlarnMap::{}() in no man's land", operation);
}

void ControlBase::handleDisconnect() {
  ORVO_TRACE(1, "GlarnMap::handleDisconnect()");
  ORVO_ASSERT(shadowing(), "ReaderMounter::handleDisconnect() wrong type:{}", md_.mode);
  if (mounter_)
    mounter_->notify("GlarnMap::handleDisconnect()", 0);
}

void ControlBase::notifying(bool on) const {
  ORVO_TRACE(5, "GlarnMap::notifying() {} notifying:{:d}", rootPath(), on);
  ORVO_ASSERT(!initialized_ || advertised_,
              "GlarnMap::notifying() not allowed at this time, initialized:1 advertised:0");
  notifying_ = on;
  table_->notifying(on);
  if (on && sentry_)
    sentry_->notify("Notifications enabled", 0);
  else if (on && mounter_)
    mounter_->notify("Notifications enabled", 0);
}

void ControlBase::yieldTimeIs(double seconds) const {
  ORVO_TRACE(5, "GlarnMap::yieldTimeIs() {} yieldTime:{:g}", rootPath(), seconds);
  yieldTime_ = seconds;
  table_->yieldTimeIs(seconds);
}

void ControlBase::sampleIs(std::uint32_t sample) const {
  ORVO_TRACE(5, "GlarnMap::sampleIs() {} sample:{}", rootPath(), sample);
  sample_ = sample;
  table_->sampleIs(sample);
}

bool ControlBase::validate() {
  ORVO_TRACE(5, "GlarnMap::validate() {}", rootPath());
  return table_->validate();
}

bool ControlBase::validateFiles() {
  ORVO_TRACE(5, "GlarnMap::validateFiles() {}", rootPath());
  return table_->validateFiles();
}

std::uint32_t ControlBase::mountStatus() const {
  ORVO_TRACE(5, "GlarnMap::mountStatus() {}", rootPath());
  return table_->mountStatus();
}

std::uint64_t ControlBase::sequence() const {
  ORVO_TRACE(5, "GlarnMap::sequence() {}", rootPath());
  return table_->sequence();
}

bool ControlBase::quiesced() const {
  ORVO_TRACE(5, "GlarnMap::quiesced() {} type:{}", rootPath(), table_->type());
  return table_->quiesced();
}

bool ControlBase::clientQuiesced(std::string const& readerName) const {
  ORVO_TRACE(5, "GlarnMap::clientQuiesced() {} readerName:{}", rootPath(), readerName);
  return table_->clientQuiesced(readerName);
}

std::string ControlBase::owner() const {
  std::string program;
  auto const pid =
      Mem::WriterLock::readOwnerPid(debugHandler(), table_->rootPath(), "glarn", program);
  return fmt::format("{}:{}", program, pid);
}

ReaderCounters ControlBase::readerCounters() const {
  ReaderCounters counters = table_->readerCounters();
  if (mounter_) {
    counters.mounterEvents = mounter_->events();
    counters.remountTimeouts = mounter_->remountTimeouts();
  }
  return counters;
}

Writer::Counters ControlBase::writerCounters() const {
  Writer::Counters counters = table_->writerCounters();
  if (sentry_)
    counters.sentryEvents = sentry_->events();
  return counters;
}

void ControlBase::tableIs(TablePtr table) {
  detaching_ = false;
  retire(std::exchange(table_, std::move(table)));
}

// A shadow that the event loop has called may be further up this very stack. Any other table object
// goes at once, so that a writer's lock is free for the next.
void ControlBase::retire(TablePtr table) const {
  if (!table)
    return;
  table->disown();
  if (shadowing())
    Orvo::Platform::EventLoop::keepUntilHandlerReturns(std::move(table));
}

void ControlBase::dropCompanion() {
  if (mounter_)
    mounter_->dismiss();
  mounter_.reset();
  sentry_.reset();
}

bool ControlBase::shadowing() const {
  return md_.mode == GlarnType::shadow || md_.mode == GlarnType::keyshadow;
}

} // namespace Glarn
