// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/KickSocket.h>
#include <Mem/RootPath.h>
#include <Orvo/Debug.h>
#include <Orvo/EventLoop.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Mem {

/// The name by which writers know this process's readers; the default is the program's name.
void readerNameIs(std::string name);
std::string const& readerName();

/// The reader's side of the kick protocol. After doConnect() and sendSequence() the writer's
/// acknowledgement makes the queue ready; once it is also enabled, the machine walks it, sleeps
/// when it has caught up, and walks again when it is woken.
///
/// Hooks run from the event loop, except handleConnected() for a connection just made. A hook may
/// close the connection but must not destroy the machine. When handleAck() or a walk throws, it is
/// tried again a little later for as long as the connection stands, handleAck() only until it has
/// called ackTaken(). A connection whose report the
/// writer leaves unanswered for answerTime is closed.
class ReaderKickSm : private Orvo::Platform::CallbackHandler,
                     private Orvo::Platform::FdEventHandler,
                     private Orvo::Platform::TimeoutHandler {
public:
  /// Seconds that a writer has to answer a report.
  static constexpr double answerTime = 5;

  ReaderKickSm(Orvo::Platform::DebugHandler& handler, RootPath const& root);
  ~ReaderKickSm() override;

  /// Connects at once if a writer listens, however busy it is; connected() tells.
  void doConnect();
  /// Reports where this reader stands. The queue is not ready until the writer has acknowledged it.
  void sendSequence(std::uint64_t sequence);
  /// Has the queue walked from the event loop.
  void doConquer();
  /// While notifying is off the queue is not walked, and a walk under way is told to stop.
  void notifying(bool on);
  /// Cancels all that is scheduled. Calls handleConnected() unless the close is `deliberate`.
  void doCloseWriterConnection(bool deliberate);

  bool connected() const { return socket_.isOpen(); }
  bool conquerReady() const { return conquerReady_; }
  /// Whether the writer left the last report unanswered for so long that the connection was closed.
  bool unanswered() const { return unanswered_; }
  bool conquerEnabled() const { return conquerEnabled_; }
  void conquerEnabledIs(bool enabled) { conquerEnabled_ = enabled; }
  /// Set by a walk that ran out of time, to be called again.
  bool yield() const { return yield_; }
  void yieldIs(bool yield) { yield_ = yield; }
  /// Called by handleAck() once it has done what must not be done twice. A throw after that is not
  /// met by handling the acknowledgement again.
  void ackTaken() { ackPending_ = false; }
  /// Whether a walk must end before its next step.
  bool stop() const { return stop_; }
  std::uint64_t previousSeqSent() const { return previousSeqSent_; }

protected:
  virtual void readerKicksCounterInc(std::uint32_t kicks) = 0;
  /// Walks the queue, and returns the last sequence consumed.
  virtual std::uint64_t doProcessNotifications() = 0;
  /// connected() has changed.
  virtual void handleConnected() = 0;
  /// From now on the writer keeps every notification after previousSeqSent() that it still has.
  virtual void handleAck() = 0;
  /// Starts the walk from the reader's own sequence; the derived class calls it once it is enabled.
  virtual void handleEnabled() = 0;

private:
  void callback() override { advance(); }
  void timeout() override;
  void readFdEvent(int /*fd*/) override;
  void writeFdEvent(int /*fd*/) override { flush(); }

  void advance();
  [[noreturn]] void retryLater();
  void walk();
  void send(KickMessage::Kind kind, std::uint64_t sequence);
  void flush();

  Orvo::Platform::DebugHandler& handler_;
  RootPath root_;
  std::string socketName_;
  KickSocket socket_;
  KickMessage outgoing_;
  std::shared_ptr<Orvo::Platform::FdControl> socketControl_;
  std::shared_ptr<Orvo::Platform::CallbackControl> walkControl_;
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
  std::uint64_t previousSeqSent_ = 0;
  bool ackPending_ = false;
  bool conquerReady_ = false;
  bool unanswered_ = false;
  /// Whether the writer has said anything since the last message went.
  bool heard_ = false;
  bool conquerEnabled_ = false;
  bool yield_ = false;
  bool stop_ = false;
};

} // namespace Mem
