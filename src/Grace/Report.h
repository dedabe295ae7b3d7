// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/System.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Grace {

/// A follower's line in the `followers` file, through which it tells the table's writer when it is
/// in the middle of a read, so that the writer's grace period (see `Period`) waits for that read.
///
/// A read costs two plain stores to the follower's own line. Reads nest: only the outermost one is
/// reported, so a shadow's reads of the queue, and the reads of slots that their callbacks make,
/// share one report. The follower holds a lock on one byte of its own descriptor of the file for as
/// long as it has its line, and the kernel drops it with the process, so a follower that dies
/// holds nothing back.
///
/// Without a line, because the writer made no file, the file is of another table or version, all
/// lines are taken or this process is a forked child of the one that took it, reads go on
/// unreported, and the writer waits for them by time alone.
class Report {
public:
  Report();
  Report(Report const&) = delete;
  Report& operator=(Report const&) = delete;
  ~Report();

  /// Takes a free line of the file under `root`, if the file belongs to the table of restart
  /// generation `ulmo`. A read under way goes on, reported from now on.
  void attach(Mem::RootPath const& root, std::uint32_t ulmo);
  void detach();
  bool reporting() const { return line_ != &unreported_; }

  /// Nothing that the read loads may come before this store, in the writer's eyes.
  void begin() {
    if (depth_++ == 0)
      open();
  }
  /// Pairs with the writer's acquire load: all that the read loaded came before.
  void end() {
    if (--depth_ != 0)
      return;
    std::atomic_ref<std::uint64_t>(*line_).store(++reads_, std::memory_order_release);
  }

  /// Reports a read for a scope, however it is left.
  class Scope {
  public:
    explicit Scope(Report& report) : report_(report) { report_.begin(); }
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;
    ~Scope() { report_.end(); }

  private:
    Report& report_;
  };

private:
  void open() {
    std::atomic_ref<std::uint64_t>(*line_).store(++reads_, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (fenced_) [[unlikely]]
      std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  static void forgetInChild(Report& report) noexcept;

  std::uint64_t* line_;
  std::uint64_t reads_ = 0;
  std::uint64_t unreported_ = 0;
  std::uint32_t depth_ = 0;
  std::uint32_t index_ = 0;
  /// Whether reads fence themselves, since the kernel runs no barrier in this process.
  bool fenced_ = false;
  std::byte* mapping_ = nullptr;
  Orvo::Fd file_;
};

} // namespace Grace
