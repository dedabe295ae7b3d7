// SPDX-License-Identifier: Apache-2.0
// The life of a table: how its writer takes over or makes its files, and lets go of them.

#include <Glarn/Util.h>
#include <Glarn/Validator.h>
#include <Glarn/WriterCore.h>
#include <Grace/Followers.h>
#include <Mem/WriterLock.h>
#include <SharedMem/UlmoFile.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace Glarn {

namespace {

/// A generation has a count in its high half and the low bits of a process id in its low half.
constexpr SharedMem::UlmoId generationStep = 0x10000;

/// Readers take 0 for "no table".
SharedMem::UlmoId skipZero(SharedMem::UlmoId id) { return id == 0 ? generationStep : id; }

SharedMem::UlmoId newGeneration(std::uint16_t instanceId) {
  return skipZero(instanceId * generationStep | static_cast<std::uint16_t>(::getpid()));
}

} // namespace

WriterCore::WriterCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
                       MapDescriptor const& options, RecordType const& type, std::string classType)
    : Debuggable(handler),
      localMem_(options.localMem),
      rootPath_(handler, name, !localMem_),
      type_(type),
      slots_(handler, rootPath_, options, type, counters_, std::move(classType)),
      hashMap_(handler, rootPath_, localMem_, type, slots_, counters_),
      conquer_(handler, rootPath_, counters_, localMem_, options.pruneConquer, *this) {
  if (localMem_)
    return;
  slots_.keepTailsIn(tails_);
  conquer_.keepTailsIn(tails_);
}

WriterCore::~WriterCore() {
  // Left as it is, the slot of a direct write that was never committed would cost the next writer
  // the whole table.
  if (directPrev_ && !conquer_.inherited())
    slots_.free(directSlot_);
  release();
}

void WriterCore::initialize() {
  if (!localMem_ && !Mem::Atomics::checkCpuSupport())
    ORVO_THROW(Orvo::InvalidInitializeException, "Hardware does not support Atomics");

  // The socket comes with the writer lock, without which no file may be touched. The generation
  // comes last, since it is what readers wait for.
  conquer_.createKickSocket();
  try {
    attach();
    conquer_.doEnableListen();
    if (!localMem_)
      SharedMem::UlmoFile::write(debugHandler(), rootPath_, ulmoId_);
  } catch (...) {
    release();
    throw;
  }
}

void WriterCore::attach() {
  SharedMem::UlmoId const announced =
      localMem_ ? 0 : SharedMem::UlmoFile::read(debugHandler(), rootPath_);
  SharedMem::UlmoId const previous = std::exchange(
      ulmoId_, announced != 0 ? announced : newGeneration(localMem_ ? 0 : type_.takeInstanceId()));
  // Readers of a table whose files were removed under this writer take only another generation
  // for a new table.
  if (announced == 0 && ulmoId_ == previous)
    ulmoId_ = skipZero(ulmoId_ + generationStep);
  counters_ = {};

  if (!attachFiles(announced != 0) || !validate()) {
    ORVO_TRACE(1, "GlarnWriter::attach() failed, all entries from {} will be lost", rootPath_);
    ulmoId_ = skipZero(ulmoId_ + generationStep);
    counters_ = {};
    formatFiles();
    if (!validate())
      ORVO_THROW(Orvo::InvalidInitializeException, "GlarnWriter::attach() failed validation");
    ORVO_TRACE(1, "GlarnWriter::attach(): re-formatted successfully");
  }
  conquer_.slotCountIs(slots_.capacity());
  // Only this process knew what an earlier writer had set up ahead of the next doubling.
  hashMap_.planGrowth();
  if (!localMem_ && !tails_.attach(rootPath_, ulmoId_))
    cannotWatchReads();
  tails_.adopt();

  rootPath_.removeFile(Mem::corruptionFileName);
  if (!localMem_)
    ORVO_TRACE(1, "GlarnWriter::attach() success {} capacity: {} ulmoId: {}", rootPath_,
               slots_.capacity(), ulmoId_);
}

/// Whether every file could be kept, or was missing and has been made.
bool WriterCore::attachFiles(bool announced) {
  // Readers know an announced generation by its records. An empty table must not pass for it.
  if (announced && slots_.segment().memSize() == 0)
    return false;
  return slots_.attach(ulmoId_) && hashMap_.buckets().attach(ulmoId_) &&
         conquer_.attachConquer(Conquer::primary, ulmoId_) &&
         conquer_.attachConquer(Conquer::secondary, ulmoId_);
}

/// The files are replaced, not overwritten. A reader may be in the middle of a read, and would
/// accept a torn record if the state words started over under it. As it is, it keeps the old table
/// until it learns of the new generation.
void WriterCore::formatFiles() {
  // Or a reader that attaches now would check new files against the old generation. Followers of
  // the old files report in the old file of reports, which no new follower takes a line of.
  rootPath_.removeFile(Mem::ulmoFileName);
  rootPath_.removeFile(Grace::followersFileName);
  slots_.format(ulmoId_);
  hashMap_.buckets().format(ulmoId_);
  conquer_.format(Conquer::primary, ulmoId_);
  conquer_.format(Conquer::secondary, ulmoId_);
}

bool WriterCore::validate() {
  if (!slots_.header())
    return false;
  // A chain may run on into another, joined ahead of a halving or not yet cut after a doubling, by
  // this writer or an earlier one.
  hashMap_.learnJoins();
  Validator validator(debugHandler(), type_, slots_, hashMap_, conquer_,
                      directPrev_ ? directSlot_ : noSlot);
  bool const sound = validator.validate(ulmoId_, rootPath_.glarnName());
  unsound_ = !sound;
  return sound;
}

bool WriterCore::validateFiles() {
  if (conquer_.inherited())
    notOwner();
  bool inPlace = true;
  for (auto const* segment : {&hashMap_.buckets().segment(), &slots_.segment()})
    inPlace =
        Util::validateFile(debugHandler(), segment->getFilename(), segment->size()) && inPlace;
  inPlace = conquer_.validateFile() && inPlace;
  conquer_.validateSocket();
  inPlace = SharedMem::UlmoFile::validate(debugHandler(), rootPath_, ulmoId_) && inPlace;
  rootPath_.removeFile(Mem::corruptionFileName);
  unsound_ = unsound_ || !inPlace;
  return inPlace;
}

/// As for the other files: a lack of memory or room is worth another try, any other failure not.
void WriterCore::cannotWatchReads() const {
  int const error = errno;
  static constexpr char const text[] = "GlarnWriter::attach() cannot make {}/{}: {}";
  if (error == ENOMEM || error == ENOSPC)
    Orvo::raise<Orvo::MemoryResourceException>(text, rootPath_, Grace::followersFileName,
                                               std::strerror(error));
  Orvo::raise<Orvo::InvalidInitializeException>(text, rootPath_, Grace::followersFileName,
                                                std::strerror(error));
}

void WriterCore::refuseUnsound() const {
  Orvo::raise<Orvo::CorruptionDetectedException>(
      "GlarnWriter: {} is damaged or gone, and changes nothing until it is initialised anew",
      rootPath_);
}

void WriterCore::notOwner() const {
  ORVO_THROW(Orvo::NoPermissionException,
             "GlarnWriter: {} belongs to the process from which this one was forked", rootPath_);
}

void WriterCore::detach() {
  if (directPrev_)
    unbalanced("detach", "");
  release();
}

void WriterCore::release() {
  tails_.detach();
  conquer_.deleteKickSocket();
  slots_.detach();
  hashMap_.detach();
  conquer_.detach();
  directSlot_ = noSlot;
  shrinkDeferred_ = false;
  unsound_ = false;
}

void WriterCore::cleanup() {
  // A local table may bear the name of a shared one, but its root path removes nothing.
  Mem::WriterLock::AutoLock const lock(debugHandler(), rootPath_, "glarn", conquer_.lockHandle());
  ORVO_TRACE(1, "GlarnWriter::cleanup() removing Glarn files {}", rootPath_);
  for (char const* file : {Mem::ulmoFileName, Mem::lastOwnerFileName, Mem::corruptionFileName,
                           Grace::followersFileName})
    rootPath_.removeFile(file);
  conquer_.cleanup();
  hashMap_.buckets().cleanup();
  slots_.cleanup();
  rootPath_.cleanup();
}

// Each request that is refused would be told again at the next change, many thousands of times a
// second; so the want is told when it starts, and when the writer's memory has changed again.
void WriterCore::shortOfMemory(Orvo::MemoryResourceException const& error) {
  markWhenShort_ = memoryMark();
  if (!std::exchange(shortOfMemory_, true))
    ORVO_TRACE(0, "GlarnWriter: {} is short of memory, and puts off or refuses changes: {}",
               rootPath_, error.what());
}

void WriterCore::mayHaveMemoryAgain() {
  if (memoryMark() == markWhenShort_)
    return;
  shortOfMemory_ = false;
  ORVO_TRACE(0, "GlarnWriter: {} has memory again", rootPath_);
}

/// Changes whenever one of the files is resized.
std::uint64_t WriterCore::memoryMark() const {
  return counters_.slotGrows + counters_.slotShrinks + counters_.bucketResizes +
         counters_.conquerResizes + slots_.segment().size() + hashMap_.buckets().segment().size();
}

Writer::Counters WriterCore::counters() const {
  Writer::Counters copy = counters_;
  copy.kickStat1 = conquer_.kickStatistics().connections;
  copy.kickStat2 = conquer_.kickStatistics().disconnections;
  copy.readers = conquer_.readers();
  copy.kickStat3 = conquer_.kickStatistics().kicks;
  return copy;
}

} // namespace Glarn
