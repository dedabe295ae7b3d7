// SPDX-License-Identifier: Apache-2.0
#include <Mem/Watch.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <sys/inotify.h>
#include <unistd.h>

namespace Mem {
namespace {

// Reports when a table's file, or a directory on the way to it, appears, disappears or is moved;
// writes into the file are not among the events asked for. Readers share one inotify descriptor,
// and interests_ maps each watched directory to the readers and entry names concerned. An event
// passes from readFdEvent() through dispatch() to changed(), which only schedules callback(); that
// renews the watches and then tells the watcher.
constexpr std::uint32_t changes =
    IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

std::shared_ptr<InotifyMgr> InotifyMgr::instance() {
  // The weak pointer lets the descriptor close once the last user has gone; the next call then
  // opens a new one.
  static std::weak_ptr<InotifyMgr> current;
  auto manager = current.lock();
  if (manager && manager->inotify_)
    return manager;
  Orvo::Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify)
    return nullptr;
  manager = std::make_shared<InotifyMgr>(std::move(inotify));
  current = manager;
  return manager;
}

InotifyMgr::InotifyMgr(Orvo::Fd inotify)
    : inotify_(std::move(inotify)), control_(Orvo::Platform::getFdControl(this, inotify_.get())) {
  control_->watchReadableIs(true);
}

int InotifyMgr::add(WatchDescriptor::Reader& watch, std::string const& directory, std::string entry,
                    bool followLink) {
  // IN_ONLYDIR makes anything but a directory fail with ENOTDIR, which watchPath() takes as not
  // there yet.
  std::uint32_t const mask = changes | IN_ONLYDIR | (followLink ? 0 : IN_DONT_FOLLOW);
  // inotify gives the same identifier for a directory already watched, so several interests can
  // stand under one.
  int const identifier = ::inotify_add_watch(inotify_.get(), directory.c_str(), mask);
  if (identifier >= 0)
    interests_.emplace(identifier, Interest{&watch, std::move(entry)});
  return identifier;
}

void InotifyMgr::remove(WatchDescriptor::Reader const& watch, int directory) {
  auto [interest, end] = interests_.equal_range(directory);
  // Only one entry goes. During initialize() a reader may be listed twice for a directory, once
  // from the old round and once from the new.
  while (interest != end && interest->second.watch != &watch)
    ++interest;
  if (interest != end)
    interests_.erase(interest);
  if (!interests_.contains(directory) && inotify_)
    ::inotify_rm_watch(inotify_.get(), directory);
}

void InotifyMgr::readFdEvent(int fd) {
  alignas(inotify_event) std::array<char, 4096> buffer;
  auto const length = Orvo::uninterrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
  // A failed read gives a negative length, and the loop does not run.
  for (char const* next = buffer.data(); next - buffer.data() < length;) {
    auto const& event = *reinterpret_cast<inotify_event const*>(next);
    dispatch(event.wd, event.len != 0 ? event.name : "", event.mask);
    // The length counts the NUL padding after the name: a 16-byte header with len 16 moves on by
    // 32.
    next += sizeof event + event.len;
  }
}

void InotifyMgr::dispatch(int directory, std::string_view entry, std::uint32_t mask) {
  // An overflow event belongs to no directory, so every reader has to look again.
  bool const eventsLost = (mask & IN_Q_OVERFLOW) != 0;
  auto const [begin, end] = eventsLost ? std::pair(interests_.begin(), interests_.end())
                                       : interests_.equal_range(directory);
  // changed() must not add or remove watches itself, as that would alter interests_ during this
  // loop.
  for (auto interest = begin; interest != end; ++interest)
    if (entry.empty() || entry == interest->second.entry)
      interest->second.watch->changed(mask);
}

namespace WatchDescriptor {

Reader::Reader(Orvo::Platform::DebugHandler& handler, RootPath const& root, std::string file,
               InotifyMgr::Watcher* watcher)
    : handler_(handler),
      root_(root),
      file_(std::move(file)),
      watcher_(watcher),
      control_(Orvo::Platform::getCallbackControl(this)) {}

Reader::~Reader() { release(directories_); }

bool Reader::initialize() {
  if (!manager_)
    manager_ = InotifyMgr::instance();
  if (!manager_ || !root_.hasValidName()) {
    refusal_ = manager_ ? "the name can be no table's"
                        : fmt::format("inotify_init1: {}", std::strerror(errno));
    return false;
  }
  // The new watches come before the old ones go, so that no change falls between them.
  std::vector<int> const former = std::exchange(directories_, {});
  watching_ = watchPath();
  release(former);
  return watching_;
}

void Reader::recomputePath() {
  if (!initialize())
    ORVO_TRACE_TO(handler_, 0, "WatchDescriptor: cannot watch {}/{}: {}", root_.path(), file_,
                  refusal_);
}

// Each directory is watched before its entry is looked for, so an entry made meanwhile is either
// found or reported. The ancestors stay watched because a directory does not report its own removal
// for as long as somebody maps one of its files.
bool Reader::watchPath() {
  std::error_code error;
  // The trailing slash makes parent_path() yield the base itself, whether or not it was given with
  // one.
  auto const base = std::filesystem::absolute(root_.base(), error).lexically_normal() / "";
  auto directory = base.parent_path();
  auto below = std::filesystem::path(root_.name()) / file_;
  std::size_t aboveBase = 0;
  // Climbs to the nearest directory that exists. If /run/user/1000 lacks mld, watching starts
  // there with below as mld/t/ulmo and aboveBase 1.
  for (; directory.has_relative_path() && !std::filesystem::exists(directory, error); ++aboveBase) {
    below = directory.filename() / below;
    directory = directory.parent_path();
  }
  for (auto const& entry : below) {
    // Links are followed down to the base directory, not below it.
    bool const followLink = directories_.size() <= aboveBase;
    int const identifier = manager_->add(*this, directory, entry, followLink);
    if (identifier < 0) {
      int const error = errno;
      refusal_ = fmt::format("inotify_add_watch {}: {}", directory.native(), std::strerror(error));
      // A missing step is no failure while the directory above it is watched, since its creation
      // will be reported there.
      return !directories_.empty() && (error == ENOENT || error == ENOTDIR);
    }
    directories_.push_back(identifier);
    directory /= entry;
  }
  return true;
}

void Reader::release(std::vector<int> const& directories) {
  for (int const directory : directories)
    manager_->remove(*this, directory);
}

void Reader::changed(std::uint32_t mask) {
  pendingMask_ |= mask;
  control_->schedule();
}

void Reader::callback() {
  // Watches are renewed first, so a change made while the watcher looks at the file is still
  // reported.
  recomputePath();
  watcher_->notify(std::string(file_), std::exchange(pendingMask_, 0));
}

} // namespace WatchDescriptor
} // namespace Mem
