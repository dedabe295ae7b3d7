#pragma once

#include <Mem/ReadReports.h>
#include <Orvo/EventLoop.h>

#include <functional>
#include <memory>
#include <vector>

namespace Mem {

class SharedMemWrapper;

/// Gives back the memory that shrinking has cut from the end of a writer's files, once no reader
/// can still be reading it.
///
/// A shrink lowers the published count first, but a reader may have read the old count just
/// before, and go on to read beyond the new one. Memory that has been given back reads as zero,
/// which readers are made to cope with, but to read it takes a page, and on a full file system
/// that is SIGBUS. Followers that report their reads (`reads()`) are waited for until they have
/// left the read in which a shrink found them, or died; shadows that report their progress on the
/// queue, until they have passed the shrink (`followersPassed`). Followers that cannot report are
/// waited for by time alone: a tail is kept for at least one period after its shrink, which is far
/// longer than any read takes.
class TailKeeper : private Orvo::Platform::TimeoutHandler {
public:
  /// Seconds, and between one and two of them pass before a tail goes back.
  static constexpr double period = 10;

  explicit TailKeeper(std::function<bool()> followersPassed);
  TailKeeper(TailKeeper const&) = delete;
  TailKeeper& operator=(TailKeeper const&) = delete;
  ~TailKeeper() override = default;

  /// The region keeps its tails for this keeper from now on; it must outlive the keeper's use.
  void watch(SharedMemWrapper& segment);
  /// Told by a region that it keeps a tail.
  void kept();
  /// For a writer that has just attached to files that another may have shrunk.
  void adopt();
  /// Drops every pending give-back; the tails stay until the regions are attached again.
  void cancel() { timer_->cancel(); }

  ReadWatch& reads() { return reads_; }

private:
  void timeout() override;

  std::function<bool()> followersPassed_;
  ReadWatch reads_;
  std::vector<SharedMemWrapper*> segments_;
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
};

} // namespace Mem
