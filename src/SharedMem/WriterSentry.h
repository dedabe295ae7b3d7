// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Mem/Watch.h>
#include <Orvo/EventLoop.h>
#include <SharedMem/UlmoFile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Mem {

/// Answers, for a table's writer, the corruption marker that a reader leaves when it lets go.
///
/// If the table proves sound, the marker is removed and the generation announced again, which makes
/// the readers mount again. If not, the sentry logs it and leaves the marker. Checks are spaced
/// out, so that a reader that will never like the table cannot keep its writer busy.
class WriterSentry final : public InotifyMgr::Watcher, private Orvo::Platform::TimeoutHandler {
public:
  class Notifiee {
  public:
    virtual ~Notifiee() = default;
    virtual SharedMem::UlmoId ulmoId() const = 0;
    virtual bool validate() = 0;
    virtual bool validateFiles() = 0;
  };

  WriterSentry(Orvo::Platform::DebugHandler& handler, Notifiee& notifiee, RootPath const& root);

  void notify(std::string const& name, std::uint32_t mask) override;

private:
  void timeout() override;
  void check();
  void judge();

  Notifiee& notifiee_;
  RootPath root_;
  WatchDescriptor::Reader watch_;
  /// Armed for the pause after a check.
  std::shared_ptr<Orvo::Platform::TimerControl> pause_;
  bool checkDue_ = false;
};

} // namespace Mem
