#pragma once

#include <Mem/RootPath.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Mem {

/// The file beside a table's files in which its followers report their reads.
inline constexpr char const* readReportsFileName = "followers";

/// How the followers of a table tell its writer whether they are in the middle of a read, so that
/// the writer gives back memory that a shrink has cut off only once no live follower can still be
/// reading it.
///
/// The file holds a cache line for each follower that reports: a count of the beginnings and ends
/// of its reads, odd while it is in one. A follower holds a lock on one byte of its own descriptor
/// of the slot file for as long as it has its line, and the writer tests that lock; the kernel
/// drops it with the process, so a follower that dies holds nothing back. The lock lies far beyond
/// any slot file's end, where it touches nothing that the file holds.
///
/// A read costs two plain stores to the follower's own line. That the store which opens a read is
/// seen before the read loads the table's counts is what a full fence would order, at a cost to
/// every read. The writer orders it instead, and only when it is about to give memory back: the
/// kernel then runs a barrier on every processor that runs a follower. Where the kernel cannot,
/// each read pays for its fence.
namespace ReadReports {

constexpr std::uint32_t lines = 256;
constexpr std::uint32_t lineBytes = 64;
constexpr std::uint32_t fileBytes = lines * lineBytes;

} // namespace ReadReports

/// A follower's line. Without one, because the writer made no file, all lines are taken or this
/// process is a forked child of the one that took it, reads go on unreported: the writer then waits
/// for them by time alone.
class ReadReport {
public:
  ReadReport();
  ReadReport(ReadReport const&) = delete;
  ReadReport& operator=(ReadReport const&) = delete;
  ~ReadReport();

  /// Takes a free line of the file under `root`. `lockFile`, the follower's descriptor of the
  /// table's slot file, must stay open until `detach`.
  void attach(RootPath const& root, int lockFile);
  void detach();

  /// Nothing that the read loads may come before this store, in the writer's eyes.
  void begin() {
    std::atomic_ref<std::uint64_t>(*line_).store(++reads_, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (fenced_) [[unlikely]]
      std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  /// Pairs with the writer's acquire load: all that the read loaded came before.
  void end() { std::atomic_ref<std::uint64_t>(*line_).store(++reads_, std::memory_order_release); }

  /// Reports a read for a scope, however it is left.
  class Scope {
  public:
    explicit Scope(ReadReport& report) : report_(report) { report_.begin(); }
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;
    ~Scope() { report_.end(); }

  private:
    ReadReport& report_;
  };

private:
  static void forgetInChild(ReadReport& report) noexcept;

  std::uint64_t* line_;
  std::uint64_t reads_ = 0;
  std::uint64_t unreported_ = 0;
  void* mapping_ = nullptr;
  int lockFile_ = -1;
  std::uint32_t index_ = 0;
  /// Whether reads fence themselves, since the kernel runs no barrier in this process.
  bool fenced_ = false;
};

/// The writer's side: it makes the file, and tells when every follower that was in a read has left
/// it.
class ReadWatch {
public:
  ReadWatch() = default;
  ReadWatch(ReadWatch const&) = delete;
  ReadWatch& operator=(ReadWatch const&) = delete;
  ~ReadWatch() { detach(); }

  /// Makes the file if need be; false, with errno set, if it cannot. `lockFile`, the writer's
  /// descriptor of the slot file, must stay open until `detach`.
  bool attach(RootPath const& root, int lockFile);
  void detach();

  /// Notes the followers that are in a read now, or every live one where the kernel's barrier
  /// fails. Memory that the counts no longer covered before this call is read after it only by
  /// them.
  void note();
  /// Whether every follower that the last `note` found in a read has left it since, or died. True
  /// also with no file, for then no follower reports.
  bool passed();

private:
  struct Reading {
    std::uint32_t line;
    std::uint64_t reads;
  };

  std::uint64_t reads(std::uint32_t line) const;
  bool alive(std::uint32_t line) const;

  std::byte* lines_ = nullptr;
  int lockFile_ = -1;
  std::vector<Reading> reading_;
};

} // namespace Mem
