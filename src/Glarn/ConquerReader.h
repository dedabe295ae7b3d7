// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/ConquerTable.h>
#include <Glarn/ReaderCounters.h>
#include <Grace/Report.h>
#include <Mem/ReaderKickSm.h>

#include <array>
#include <cstdint>
#include <string>

namespace Glarn {

/// Follows a writer's notification queue for a shadow, and hands it each slot that has changed.
///
/// The writer may switch files at any moment, and then fill and resize the file that it has left.
/// Nothing read from the queue is therefore believed, a sign of corruption included, until the
/// notification generation has been found unchanged afterwards.
class ConquerReader final : public Conquer, public Mem::ReaderKickSm {
public:
  /// The shadow. Any of these calls may detach the reader; none may destroy it.
  class Owner {
  public:
    /// Brings one slot up to date; false if `validateNotif` said that there is no need.
    virtual bool doSlot(std::uint32_t slot, std::uint64_t sequence) = 0;

    /// For the `TimeSlice` of each walk.
    virtual double yieldTime() const = 0;
    virtual std::uint32_t sample() const = 0;

    /// The writer has acknowledged, and its queue lacks changes that the shadow has not seen, or it
    /// has them all. Either way no walk runs until the shadow calls `enable`. `resync` calls
    /// `resyncBegun` as soon as its pass has begun: a throw before that starts it again, and one
    /// after it is the pass's to retry.
    virtual void resync() = 0;
    virtual void maybeEnableConquer() = 0;

    virtual void corruptionDetected(std::string const& message) = 0;
    virtual void handleDisconnect() = 0;

  protected:
    ~Owner() = default;
  };

  ConquerReader(Orvo::Platform::DebugHandler& handler, RootPath const& rootPath, Owner& owner,
                ReaderCounters& counters);

  /// Attaches both files and connects to the writer, if there is one. A header that fails its
  /// checks also leaves the corruption marker for the writer. Reads of the queue are reported in
  /// `report`, the shadow's, which must outlive the reader's use.
  bool initialize(Grace::Report& report);

  /// Closes the connection, switches notifying off and unmaps the files. A walk under way ends.
  void detach();

  bool filesInPlace() const { return segment_[primary].inPlace() && segment_[secondary].inPlace(); }

  /// The owner's resynchronisation is under way, and the acknowledgement that asked for it is met.
  void resyncBegun();

  /// Has the queue walked from the event loop, starting after the counters' `sequence`.
  void enable();

  /// The sequence of the last notification in the queue; 0 if there is none.
  std::uint64_t latestSequence();

  /// Whether the counters' `sequence` is that of the writer's last notification.
  bool quiesced() const;

  /// Whether the notification being delivered is still the latest of its slot.
  bool validateNotif() const;

private:
  void readerKicksCounterInc(std::uint32_t kicks) override { counters_.kicks += kicks; }
  std::uint64_t doProcessNotifications() override;
  void handleConnected() override;
  void handleAck() override;
  void handleEnabled() override;

  bool attachConquer(ConquerTableId id);
  bool attachFiles();
  bool doResize();

  bool readQuiesced() const;
  bool attached() const { return header_[primary] != nullptr; }
  bool swapped() const { return header_[primary]->generation() != generation_; }
  std::uint32_t capacity() const { return capacity_[currentTableId_].value; }
  std::uint32_t written() const { return currentTable().currentPos.load(); }
  Notification const& entry(std::uint32_t index) const;

  void forgetPosition();
  bool findPosition();
  void searchPosition(std::uint32_t count);

  std::uint64_t conquer();
  bool doConquer(std::uint32_t& consumed);
  bool deliver(std::uint32_t slot, std::uint64_t sequence, std::uint32_t& consumed);
  void consume(std::uint64_t sequence);

  template <class Step>
  bool attempt(Step const& step);
  template <class Work>
  auto reportingCorruption(Work const& work);
  template <class Work>
  auto reading(Work const& work) const;

  Owner& owner_;
  ReaderCounters& counters_;
  /// Tells the writer when the queue is being read, so that it keeps what a read may still reach.
  /// Until `initialize`, reads go unreported.
  Grace::Report unreported_;
  Grace::Report* report_ = &unreported_;
  /// For each file, the capacity that its mapping covers.
  std::array<Mem::VerU32, 2> capacity_{};
  /// The last notification that was delivered or passed over.
  std::uint64_t lastSeq_ = 0;
  /// The entry after it in the file of `generation_`, if `positioned_`.
  std::uint32_t currentPos_ = 0;
  bool positioned_ = false;
  /// Rises whenever the position is given up, so that a walk can tell that a callback has done so.
  std::uint32_t positionEpoch_ = 0;
  /// A writer that dies between a change and its notification leaves no trace in the queue, so the
  /// queue alone is not enough after any time without a connection.
  bool resyncOwed_ = false;
};

} // namespace Glarn
