// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Grace/Period.h>
#include <Mem/Shared.h>
#include <Orvo/EventLoop.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Grace {

/// Gives back the memory that shrinking has cut from the end of a writer's files, once no follower
/// can still be reading it. It is the one owner of the tails that wait.
///
/// A shrink lowers the published count first, but a follower may have read the old count just
/// before, and go on to read beyond the new one. Memory that has been given back reads as zero,
/// which followers are made to cope with, but to read it takes a page, and on a full file system
/// that is SIGBUS. So a tail goes back only once a grace period (`Period`) that began after its cut
/// is over, and at least one `interval` after the cut, which is far longer than any read takes:
/// that covers the followers that cannot report. What a file grows into reads as zero all the same,
/// as if its tail had been given back at once.
class Tails : private Orvo::Platform::TimeoutHandler {
public:
  /// Seconds between the checks; between one and two of them pass before a tail goes back.
  static constexpr double interval = 10;

  Tails();
  Tails(Tails const&) = delete;
  Tails& operator=(Tails const&) = delete;
  ~Tails() override = default;

  /// Makes or keeps the file in which the followers of the table of generation `ulmo` report.
  /// False, with errno set, if it cannot.
  bool attach(Mem::RootPath const& root, std::uint32_t ulmo) { return period_.attach(root, ulmo); }
  /// Drops every tail that waits, which stays in its file until `adopt` finds it again.
  void detach();

  /// The file's region keeps its tails here from now on; it must outlive this object's use.
  void watch(Mem::Shared& segment) { watched_.push_back(&segment); }
  /// Takes what each watched file holds beyond its size for a tail cut only now, as a writer must
  /// that has just attached to files that another may have shrunk.
  void adopt();

  /// The segment has shrunk from `end` to its size, and keeps the memory between.
  void cut(Mem::Shared& segment, std::uint32_t end);
  /// The segment has grown from `from` to its size: whatever it kept there is zeroed, and no longer
  /// a tail.
  void regrown(Mem::Shared& segment, std::uint32_t from);
  /// The segment's mapping has gone or moved: its tails wait for `adopt`.
  void forget(Mem::Shared const& segment);

  std::size_t waiting() const { return waiting_.size(); }

private:
  /// Memory from `from` to `end` of a file, cut off after `cutAt` checks. Two tails of one file do
  /// not overlap, and the later one lies lower.
  struct Tail {
    Mem::Shared* segment;
    std::uint32_t from;
    std::uint32_t end;
    std::uint64_t cutAt;
  };

  void timeout() override;

  Period period_;
  std::vector<Mem::Shared*> watched_;
  std::vector<Tail> waiting_;
  std::uint64_t checks_ = 0;
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
};

} // namespace Grace
