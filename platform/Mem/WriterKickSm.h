// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/KickSocket.h>
#include <Mem/RootPath.h>
#include <Mem/WriterLock.h>
#include <Orvo/Debug.h>
#include <Orvo/EventLoop.h>

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace Mem {

/// The writer's side of the kick protocol: it learns how far each reader has come, and wakes those
/// that sleep.
///
/// It never blocks, and a reader that breaks the protocol, or repeats itself without end, only
/// loses its connection. What a reader costs it is bounded by its own notifications and by time,
/// never by how fast the reader talks or reconnects: a reader is heard once for each answer it has
/// been given and a few times more in a while, and a process that connects again and again waits
/// for its turn. The count of readers changes, and the hooks are called, only from the event loop,
/// never inside a write.
class WriterKickSm : private Orvo::Platform::FdEventHandler,
                     private Orvo::Platform::TimeoutHandler {
public:
  /// The lowest sequence when no reader holds one back.
  static constexpr std::uint64_t noSequence = std::numeric_limits<std::uint64_t>::max();
  /// How long a restarted writer waits for its former readers, in seconds.
  static constexpr double readerWaitTime = 10;
  /// Seconds within which a reader must report once it has been admitted, or be dropped.
  static constexpr double reportTime = 5;
  /// So that however much a reader says, the writer spends little on it in one turn of the loop.
  static constexpr int messagesPerTurn = 8;
  /// A reader that sleeps needs one message for each wake-up; beyond its report and one message for
  /// each answer, it is heard for so many in each spareTime. That covers the progress that a walk
  /// tells as it yields, while a sequence that rises by one a message earns nothing more.
  static constexpr int spareMessages = 32;
  static constexpr double spareTime = 0.1;
  /// A process is let in so many times at once, and once more in each admissionTime after that.
  /// A connection beyond that waits, unread, for its turn, which comes well before a reader gives
  /// up waiting for its answer.
  static constexpr int admissionBurst = 16;
  static constexpr double admissionTime = 0.01;
  /// Connections accepted in one admissionTime from all processes together, so that even a loop
  /// that never waits for its turn costs the writer no more than these. It is well above what
  /// readers need, so that a loop that waits a little cannot fill the queue of connections that
  /// readers must pass through.
  static constexpr int acceptsPerAdmissionTime = 32;
  /// Connections that may wait for their turn; any more are closed at once.
  static constexpr std::size_t mostWaiting = 16;
  /// Messages in a row that tell nothing new, after which a reader is dropped.
  static constexpr int repeatLimit = 64;

  struct Statistics {
    std::uint32_t connections = 0;
    std::uint32_t disconnections = 0;
    std::uint32_t kicks = 0;
    /// Connections that had to wait for their turn, and those closed because too many waited.
    std::uint32_t deferrals = 0;
    std::uint32_t turnedAway = 0;
  };

  /// A local machine has no socket, no lock and never a reader.
  WriterKickSm(Orvo::Platform::DebugHandler& handler, RootPath const& root, bool local);
  ~WriterKickSm() override;

  /// Takes the writer lock and binds the socket, unless that is done. Throws
  /// Orvo::InvalidInitializeException, with no file touched, if the table has a live writer.
  void createKickSocket();
  /// Admits readers, and starts to wait for them if numReaders() says that there were some.
  void doEnableListen();
  /// Drops every reader without calling a hook, ends the wait and releases the lock.
  void deleteKickSocket();
  /// Whether readers can still find the socket; logs if not.
  bool validateSocket() const;

  /// To be called after each notification is published. It is free while no reader sleeps.
  void doKickSleepers() {
    if (sleepers_ != 0)
      kickSleepers();
  }

  /// For news that the sequence does not show. A reader that seems awake may already have sent word
  /// that it sleeps, so it is woken when it next says so.
  void doKickAll();

  /// The lowest sequence reported by the readers of that name, or by all for the empty name.
  std::uint64_t lowestSequence(std::string const& readerName) const;

  /// Readers that are connected and have reported a sequence.
  std::uint32_t readers() const { return readers_; }

  bool waitingForReaders() const { return waitingForReaders_; }
  void endWaitForReaders() { waitingForReaders_ = false; }

  /// For WriterLock::AutoLock: the lock that is held, or UNLOCKED.
  int lockHandle() const { return lock_ ? lock_->handle() : WriterLock::AutoLock::UNLOCKED; }

  /// Whether this is a forked child's copy of a live machine. It has neither lock nor socket.
  bool inherited() const { return lock_ && lock_->handle() == WriterLock::AutoLock::UNLOCKED; }

  Statistics const& kickStatistics() const { return statistics_; }

protected:
  /// How many readers the table's files remember.
  virtual std::uint32_t numReaders() const = 0;
  /// readers() has changed, or the wait for readers has run out.
  virtual void updateNumReaders() = 0;
  /// A reader has come further. `previous` is 0 on its first report. A reader that leaves holds
  /// nothing back any more, and is reported as having reached the last sequence.
  virtual void updateSequence(std::uint64_t const& previous, std::uint64_t const& sequence) = 0;

  /// The sequence of the last notification, kept by the derived class.
  std::uint64_t sequence_ = 0;

private:
  class Connection;
  class Admission;

  void readFdEvent(int /*fd*/) override { handleReaderConnection(); }
  void timeout() override { handleReaderConnectionTimeout(); }

  void handleReaderConnection();
  void handleReaderConnectionTimeout();
  [[noreturn]] void failToStart(char const* action);
  void kickSleepers();
  void admit(KickSocket socket);
  void drop(Connection& connection);
  /// Accepting stops while the admission budget is spent.
  void listenIs(bool on);

  Orvo::Platform::DebugHandler& handler_;
  RootPath root_;
  std::string lockName_;
  std::string socketName_;
  bool local_;
  std::optional<WriterLock> lock_;
  KickSocket socket_;
  std::shared_ptr<Orvo::Platform::FdControl> socketControl_;
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
  std::list<Connection> connections_;
  std::unique_ptr<Admission> admission_;
  std::uint32_t readers_ = 0;
  std::uint32_t sleepers_ = 0;
  bool waitingForReaders_ = false;
  /// Whether the last attempt to admit a reader failed.
  bool refusing_ = false;
  Statistics statistics_;
};

} // namespace Mem
