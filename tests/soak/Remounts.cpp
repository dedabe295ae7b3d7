// SPDX-License-Identifier: Apache-2.0
#include "Footprint.h"
#include "Roles.h"
#include "Violation.h"
#include <support/TestMap.h>
#include <support/Wait.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace Soak {
namespace {

using Glarn::GlarnType;
using Testing::TestMap;

constexpr char const* name = "remounted/table";
constexpr std::array modes{GlarnType::reader, GlarnType::shadow, GlarnType::keyshadow};

/// A writer and one follower of each kind.
class Remounter {
public:
  Remounter() {
    // The followers have to exist first: openWriter() waits for them to mount, and so uses each of
    // them.
    openFollowers();
    openWriter();
  }

  std::uint32_t mounts() const { return mounts_; }

  /// Takes the followers once through each way of losing a table and mounting it again.
  void lap() {
    // A lap waits for mounts five times, three of them in openWriter(), and so adds 15 to mounts_.
    openWriter();

    // With the old writer gone, the next one finds an empty file in the table's place.
    writer_.reset();
    std::filesystem::resize_file(std::filesystem::path(Mem::baseDirectory()) / name / "ulmo", 0);
    openWriter();

    writer_->cleanupAndDetach();
    // Without this wait the new writer could be there before a follower has let go of the old
    // table.
    awaitFollowers([](TestMap const& map) { return map.mountStatus() == 0; });
    openWriter();

    for (auto& follower : followers_) {
      follower->detach();
      follower->tryAttach();
    }
    awaitMounts();

    openFollowers();
    awaitMounts();
  }

private:
  void openWriter() {
    writer_.emplace(name).init(GlarnType::writer, false, 1000);
    // Raised for each writer, so that a record left from an earlier table cannot pass for a fresh
    // one in awaitMounts().
    ++generation_;
    for (std::uint32_t id = 0; id < records; ++id)
      writer_->safeWrite(Testing::TestRecord(id, generation_));
    awaitMounts();
  }

  void openFollowers() {
    for (std::size_t i = 0; i < modes.size(); ++i)
      followers_[i].emplace(name).init(modes[i], false, 0);
  }

  void awaitMounts() {
    awaitFollowers([&](TestMap const& map) {
      bool found = false;
      // The record written last stands for all of them. Two readers are expected for three
      // followers: the shadow and the keyshadow count with the writer, the plain reader does not.
      return map.safeLookup(records - 1, found).generation == generation_ && map.quiesced() &&
             writer_->writerCounters().readers == 2 && writer_->quiesced();
    });
    mounts_ += followers_.size();
  }

  void awaitFollowers(std::function<bool(TestMap const&)> const& condition) {
    bool const reached = Testing::eventually([&] {
      return std::ranges::all_of(followers_, [&](auto const& map) { return condition(*map); });
    });
    require(reached, "a follower has not kept up after {} mounts", mounts_);
  }

  static constexpr std::uint32_t records = 100;

  std::optional<TestMap> writer_;
  std::array<std::optional<TestMap>, modes.size()> followers_;
  std::uint32_t generation_ = 0;
  std::uint32_t mounts_ = 0;
};

} // namespace

void remount(Testing::Channel const& parent) {
  Orvo::Platform::logSinkIs([](Orvo::Platform::LogRecord const&) {});
  Remounter remounter;
  auto const footprintAfter = [&](std::uint32_t mounts) {
    // The aim is a total, met by whole laps: on top of the constructor's 3 mounts, 67 laps reach
    // 1008 and 334 laps reach 5013.
    while (remounter.mounts() < mounts)
      remounter.lap();
    return std::pair(Handles::now(), Memory::now());
  };

  // The first laps fill the allocator's caches.
  auto const [handlesBefore, before] = footprintAfter(1000);
  // That makes 267 laps between the two measurements, so a leak of 16 bytes a lap would come to
  // 4272 and exceed heapSlack.
  auto const [handles, after] = footprintAfter(5000);
  // Less than the allocator's smallest block for each lap.
  constexpr std::size_t heapSlack = 4096;
  constexpr std::size_t mappedSlack = 1 << 20;
  require(handles == handlesBefore, "remounts went from {} to {}", handlesBefore, handles);
  require(after.heap <= before.heap + heapSlack && after.mapped <= before.mapped + mappedSlack,
          "remounts went from {} to {}", before, after);
  parent.send(fmt::format("{} remounts: {} throughout; from {} to {}", remounter.mounts(), handles,
                          before, after));
}

} // namespace Soak
