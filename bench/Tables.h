// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Measure.h"
#include "Workload.h"
#include <Mem/RootPath.h>
#include <Orvo/EventLoop.h>

#include <filesystem>
#include <string>

namespace Bench {

/// An empty directory for the files of any store, and the base directory of tables while it lives.
class Directory {
public:
  Directory() {
    std::filesystem::create_directory(path_);
    Mem::baseDirectoryIs(path_);
  }
  Directory(Directory const&) = delete;
  Directory& operator=(Directory const&) = delete;
  ~Directory() {
    Mem::baseDirectoryIs(path_.parent_path());
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path const& path() const { return path_; }

private:
  std::filesystem::path path_ = Mem::baseDirectory() + "/store";
};

/// A daemon's writer returns to its event loop after so many writes.
inline constexpr std::size_t writesInATurn = 1000;

inline Zet::Ptr<Status> mount(ZetGlarn::ZetGlarnType mode) {
  return ZetGlarn::mount<Status>(mode, Routing::Mld::dynamicGroup, "default");
}

/// The writer must be running its event loop meanwhile.
inline Zet::Ptr<Status> mountConnectedShadow() {
  auto shadow = mount(ZetGlarn::shadow);
  auto const control = shadow->sourceControl();
  auto const inStep = [&] { return control->mountStatus() == 2 && control->quiesced(); };
  check(Orvo::Platform::EventLoop::runUntil(inStep, patience), "the shadow did not connect");
  return shadow;
}

/// Returns the mean time of a write.
inline double publish(Status& writer, Records const& records) {
  return secondsForEach(records, [&](Source const& record) { writer.sourceIs(record); });
}

} // namespace Bench
