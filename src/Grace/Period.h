// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/System.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Grace {

/// The writer's side of a grace period, in the sense of user-space RCU: it tells when every
/// follower that may have been reading memory that the writer has just unpublished has left that
/// read.
///
/// Followers report their reads in the `followers` file (see `Report`). A read's opening store
/// must be seen before the read loads the table's counts, which is what a full fence would order,
/// at a cost to every read. The writer orders it instead, and only at the start of a grace period:
/// the kernel then runs a barrier on every processor that runs a follower. Where the kernel cannot,
/// each follower's read pays for its fence, and where the writer's own barrier fails, every live
/// follower is waited for until its count moves, since one that skipped its fence may have begun a
/// read that its line does not show yet.
///
/// A grace period covers only followers that report. Those that cannot are waited for by time
/// alone (see `Tails`).
class Period {
public:
  Period() = default;
  Period(Period const&) = delete;
  Period& operator=(Period const&) = delete;
  ~Period() { detach(); }

  /// Makes the file under `root` for the table of restart generation `ulmo`, unless one of that
  /// generation is there, whose followers keep their lines. False, with errno set, if it cannot.
  bool attach(Mem::RootPath const& root, std::uint32_t ulmo);
  void detach();

  /// Starts a grace period. Memory that the counts no longer covered before this call is read after
  /// it only by the followers that it notes.
  void begin();
  /// Whether every follower that the last `begin` noted has left its read since, or died. True also
  /// with no file, for then no follower reports.
  bool over();

private:
  struct Reading {
    std::uint32_t line;
    std::uint64_t reads;
  };

  std::uint64_t reads(std::uint32_t line) const;
  bool alive(std::uint32_t line) const;

  Orvo::Fd file_;
  std::byte* mapping_ = nullptr;
  std::vector<Reading> reading_;
};

} // namespace Grace
