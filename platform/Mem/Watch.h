// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/Debug.h>
#include <Orvo/EventLoop.h>
#include <Orvo/PrivateFd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Mem {

namespace WatchDescriptor {
class Reader;
}

/// The process's one inotify instance, which lasts as long as any watch uses it. A forked child
/// gets one of its own, and the watches that it has inherited hear nothing more.
class InotifyMgr final : private Orvo::Platform::FdEventHandler {
public:
  /// Hears of changes to a watched file.
  class Watcher : public Orvo::Debuggable {
  public:
    using Debuggable::Debuggable;
    virtual ~Watcher() = default;

    /// `name` is the file's, or that of an event that the watcher's owner passes on with mask 0.
    virtual void notify(std::string const& name, std::uint32_t mask) = 0;
    virtual std::uint32_t remountTimeouts() const { return 0; }

    /// How often notify() has been called.
    std::uint32_t events() const { return events_; }

  protected:
    void countEvent() { ++events_; }

  private:
    std::uint32_t events_ = 0;
  };

  /// Null if the system refuses an instance.
  static std::shared_ptr<InotifyMgr> instance();

  explicit InotifyMgr(Orvo::Fd inotify);

  /// Tells `watch` of changes to one entry of a directory, and of the directory's own end. Returns
  /// the directory's identifier, or -1 with errno set.
  int add(WatchDescriptor::Reader& watch, std::string const& directory, std::string entry,
          bool followLink);
  void remove(WatchDescriptor::Reader const& watch, int directory);

private:
  struct Interest {
    WatchDescriptor::Reader* watch;
    std::string entry;
  };

  void readFdEvent(int fd) override;
  void dispatch(int directory, std::string_view entry, std::uint32_t mask);

  Orvo::PrivateFd inotify_;
  std::shared_ptr<Orvo::Platform::FdControl> control_;
  std::multimap<int, Interest> interests_;
};

namespace WatchDescriptor {

/// Tells a watcher, from the event loop, that one file under a root path may have appeared, been
/// replaced or gone. The directory need not exist yet, and may be removed and made again. Changes
/// that come close together are told once, and the watcher may destroy the watch as it is told.
class Reader final : private Orvo::Platform::CallbackHandler {
public:
  Reader(Orvo::Platform::DebugHandler& handler, RootPath const& root, std::string file,
         InotifyMgr::Watcher* watcher);
  ~Reader() override;

  /// Watches every directory that exists on the way to the file. False if the system refuses.
  bool initialize();

  /// Starts afresh, from the directories that exist now.
  void recomputePath();

  /// False if the system refused the last attempt, so that changes may go untold.
  bool watching() const { return watching_; }

private:
  friend class Mem::InotifyMgr;

  void changed(std::uint32_t mask);
  void callback() override;
  bool watchPath();
  void release(std::vector<int> const& directories);

  Orvo::Platform::DebugHandler& handler_;
  RootPath root_;
  std::string file_;
  InotifyMgr::Watcher* watcher_;
  std::shared_ptr<InotifyMgr> manager_;
  std::shared_ptr<Orvo::Platform::CallbackControl> control_;
  std::vector<int> directories_;
  std::uint32_t pendingMask_ = 0;
  bool watching_ = false;
  /// Why the system refused the last attempt.
  std::string refusal_;
};

} // namespace WatchDescriptor
} // namespace Mem
