// SPDX-License-Identifier: Apache-2.0
#include <Mem/WriterKickSm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Mem {
namespace {

using Kind = KickMessage::Kind;

/// Seconds for which nobody is admitted after the process has run out of descriptors.
constexpr double acceptPause = 1;

} // namespace

/// What the writer knows of one reader.
class WriterKickSm::Connection final : private Orvo::Platform::FdEventHandler,
                                       private Orvo::Platform::TimeoutHandler {
public:
  Connection(WriterKickSm& writer, KickSocket socket)
      : writer_(writer),
        socket_(std::move(socket)),
        control_(Orvo::Platform::getFdControl(this, socket_.fd())),
        timer_(Orvo::Platform::getTimerControl(this)) {
    control_->watchReadableIs(true);
    timer_->arm(reportTime);
  }

  ~Connection() override {
    sleepingIs(false);
    socket_.hangUp();
  }

  bool reported() const { return reported_; }
  std::string const& name() const { return name_; }
  std::uint64_t sequence() const { return sequence_; }

  void wakeIfSleeping() {
    if (!sleeping_)
      return;
    sleepingIs(false);
    wakeOwed_ = false;
    wokenAt_ = writer_.sequence_;
    ++writer_.statistics_.kicks;
    send(Kind::wake);
  }

  void wakeNowOrLater() {
    wakeOwed_ = true;
    wakeIfSleeping();
  }

private:
  void readFdEvent(int /*fd*/) override {
    KickMessage message;
    for (int i = 0; i < messagesPerTurn; ++i) {
      bool const answering = answered_ > 0 && socket_.unread() == 0;
      if (!answering && spare_ == 0) {
        heardIs(false);
        return;
      }
      auto const received = socket_.receive(message);
      if (received == KickSocket::Received::nothing)
        return;
      if (received == KickSocket::Received::hangUp || !isInOrder(message) ||
          repeatsItself(message)) {
        writer_.drop(*this);
        return;
      }
      spend(answering);
      handle(message);
    }
  }

  // What a reader says in answer to the writer is what keeps it in step; anything else, and what
  // one says that has not even read its answers, is paid for from what time gives back.
  void spend(bool answering) {
    if (answering) {
      --answered_;
      return;
    }
    --spare_;
    if (!timer_->armed())
      timer_->arm(spareTime);
  }

  void earn() {
    answered_ = std::min(answered_ + 1, messagesPerTurn);
    heardIs(true);
  }

  void heardIs(bool on) {
    if (std::exchange(heard_, on) != on)
      control_->watchReadableIs(on);
  }

  bool isInOrder(KickMessage const& message) const {
    bool const followsReport = message.kind == Kind::progress || message.kind == Kind::sleep;
    return (message.kind == Kind::report || (followsReport && reported_)) &&
           message.sequence <= writer_.sequence_;
  }

  // A reader tells something new with its first report and whenever it has come further. It says
  // little else between two, so one that goes on costs the writer for nothing.
  bool repeatsItself(KickMessage const& message) {
    if ((message.kind == Kind::report && !reported_) || message.sequence > sequence_) {
      repeats_ = 0;
      return false;
    }
    return ++repeats_ > repeatLimit;
  }

  // The reader gets its answer before any hook runs, since a hook may throw.
  void handle(KickMessage const& message) {
    std::uint64_t const previous = std::exchange(sequence_, message.sequence);
    sleepingIs(message.kind == Kind::sleep);
    // A reader that one wake-up has not brought up to date would gain nothing from a second.
    if (wakeOwed_ || (sequence_ < writer_.sequence_ && wokenAt_ != writer_.sequence_))
      wakeIfSleeping();
    if (message.kind == Kind::report)
      acknowledge(message.name());
    if (sequence_ != previous)
      writer_.updateSequence(previous, message.sequence);
  }

  // A connection that never reports holds a descriptor that another reader may be waiting for.
  // Once it has reported, the timer gives back its spare messages.
  void timeout() override {
    if (!reported_) {
      writer_.drop(*this);
      return;
    }
    spare_ = spareMessages;
    heardIs(true);
  }

  void acknowledge(std::string_view name) {
    name_ = name;
    if (!reported_)
      timer_->cancel();
    send(Kind::ack);
    if (!std::exchange(reported_, true)) {
      ++writer_.readers_;
      writer_.updateNumReaders();
    }
  }

  // A reader has at most two answers outstanding, so one whose socket is full is not listening.
  void send(Kind kind) {
    if (!socket_.send({.kind = kind}))
      socket_.hangUp();
    earn();
  }

  void sleepingIs(bool sleeping) {
    if (std::exchange(sleeping_, sleeping) != sleeping)
      sleeping ? ++writer_.sleepers_ : --writer_.sleepers_;
  }

  WriterKickSm& writer_;
  KickSocket socket_;
  std::shared_ptr<Orvo::Platform::FdControl> control_;
  /// Until the report, the time that the reader has to make it; then, when spare messages are
  /// given back.
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
  std::string name_;
  std::uint64_t sequence_ = 0;
  /// The writer's sequence when it last woke this reader.
  std::uint64_t wokenAt_ = 0;
  int repeats_ = 0;
  /// Messages the reader may send in answer to the writer; the first is its report.
  int answered_ = 1;
  int spare_ = spareMessages;
  /// Whether the socket is watched: not while the reader may not be heard.
  bool heard_ = true;
  bool reported_ = false;
  bool sleeping_ = false;
  bool wakeOwed_ = false;
};

/// Who is let in, and when. The kernel tells which process stands behind a connection; one that
/// has used up its turns waits, unread, until the next comes round. Turns come back with time
/// alone, so that what a loop of connections costs the writer is bounded by time, whatever the
/// loop's rate.
class WriterKickSm::Admission final : private Orvo::Platform::TimeoutHandler {
public:
  explicit Admission(WriterKickSm& writer)
      : writer_(writer), timer_(Orvo::Platform::getTimerControl(this)) {}

  /// Whether another connection may be accepted now.
  bool open() const { return accepts_ > 0; }

  void take(KickSocket socket) {
    --accepts_;
    pid_t const process = socket.peerProcess();
    int& turns = turns_.try_emplace(process, admissionBurst).first->second;
    if (turns > 0) {
      --turns;
      writer_.admit(std::move(socket));
    } else if (waiting_.size() < mostWaiting || leftWaiting() != 0) {
      waiting_.push_back({process, std::move(socket)});
      ++writer_.statistics_.deferrals;
    } else {
      ++writer_.statistics_.turnedAway;
    }
    if (!timer_->armed())
      timer_->arm(admissionTime);
  }

private:
  struct Waiting {
    pid_t process;
    KickSocket socket;
  };

  /// Forgets the connections that their readers have given up on. Returns how many.
  std::size_t leftWaiting() {
    return std::erase_if(waiting_, [](Waiting const& waiting) {
      pollfd closed{.fd = waiting.socket.fd(), .events = 0, .revents = 0};
      return ::poll(&closed, 1, 0) != 0;
    });
  }

  // Each process gets one turn more, and those that waited longest go first. A connection that
  // its reader has closed meanwhile takes no turn, so a reader that tried again is not kept out
  // by its own earlier tries.
  void timeout() override {
    accepts_ = acceptsPerAdmissionTime;
    leftWaiting();
    for (auto& [process, turns] : turns_)
      turns = std::min(turns + 1, admissionBurst);
    std::erase_if(waiting_, [&](Waiting& waiting) {
      int& turns = turns_[waiting.process];
      if (turns == 0)
        return false;
      --turns;
      writer_.admit(std::move(waiting.socket));
      return true;
    });
    std::erase_if(turns_, [&](auto const& entry) {
      return entry.second == admissionBurst &&
             std::ranges::none_of(
                 waiting_, [&](Waiting const& waiting) { return waiting.process == entry.first; });
    });
    if (!turns_.empty())
      timer_->arm(admissionTime);
    writer_.listenIs(true);
  }

  WriterKickSm& writer_;
  std::shared_ptr<Orvo::Platform::TimerControl> timer_;
  /// Only for processes that have used a turn lately.
  std::map<pid_t, int> turns_;
  std::deque<Waiting> waiting_;
  int accepts_ = acceptsPerAdmissionTime;
};

WriterKickSm::WriterKickSm(Orvo::Platform::DebugHandler& handler, RootPath const& root, bool local)
    : handler_(handler),
      root_(root),
      lockName_(root.socknamePrefix()),
      socketName_(KickSocket::fileName(root)),
      local_(local) {}

WriterKickSm::~WriterKickSm() { deleteKickSocket(); }

void WriterKickSm::createKickSocket() {
  if (local_ || socket_.isOpen())
    return;
  lock_.emplace(handler_, root_, lockName_);
  ::unlinkat(lock_->handle(), socketName_.c_str(), 0);
  socket_ = KickSocket::bind(lock_->handle(), socketName_);
  if (!socket_.isOpen() || ::fchmodat(lock_->handle(), socketName_.c_str(), 0600, 0) != 0)
    failToStart("bind");
}

void WriterKickSm::doEnableListen() {
  if (!socket_.isOpen() || socketControl_)
    return;
  if (!socket_.listen())
    failToStart("listen on");
  socketControl_ = Orvo::Platform::getFdControl(this, socket_.fd());
  socketControl_->watchReadableIs(true);
  admission_ = std::make_unique<Admission>(*this);
  timer_ = Orvo::Platform::getTimerControl(this);
  if (numReaders() != 0) {
    waitingForReaders_ = true;
    timer_->arm(readerWaitTime);
  }
}

void WriterKickSm::failToStart(char const* action) {
  std::string const reason = std::strerror(errno);
  deleteKickSocket();
  ORVO_THROW_TO(handler_, Orvo::InvalidInitializeException, "WriterKickSm: cannot {} {}/{}: {}",
                action, root_.path(), socketName_, reason);
}

void WriterKickSm::deleteKickSocket() {
  if (!lock_)
    return;
  // The name goes first, so that a reader who sees the hang-up cannot connect again.
  if (!inherited()) {
    ::unlinkat(lock_->handle(), socketName_.c_str(), 0);
    // If the table's files have been removed, only the socket was keeping the directory.
    if (root_.hasFile(".", lock_->handle()))
      root_.cleanup();
  }
  socketControl_.reset();
  socket_.hangUp();
  socket_ = {};
  admission_.reset();
  connections_.clear();
  readers_ = 0;
  waitingForReaders_ = false;
  timer_.reset();
  lock_.reset();
}

bool WriterKickSm::validateSocket() const {
  if (local_ || (socket_.isOpen() && root_.hasFile(socketName_)))
    return true;
  ORVO_TRACE_TO(handler_, 0, "WriterKickSm::validateSocket() {}/{} is gone", root_.path(),
                socketName_);
  return false;
}

std::uint64_t WriterKickSm::lowestSequence(std::string const& readerName) const {
  std::uint64_t lowest = noSequence;
  for (auto const& connection : connections_)
    if (connection.reported() && (readerName.empty() || connection.name() == readerName))
      lowest = std::min(lowest, connection.sequence());
  return lowest;
}

void WriterKickSm::handleReaderConnection() {
  if (!admission_->open()) {
    listenIs(false);
    return;
  }
  KickSocket socket = socket_.accept();
  // Running out of descriptors tends to last, so it is told when it starts and when it ends. It
  // ends once no reader waits any more: a descriptor that one reader has given back may go to one
  // that gave up long ago, and the next reader is refused again.
  if (socket.isOpen()) {
    if (refusing_ && !socket_.waiting()) {
      refusing_ = false;
      ORVO_TRACE_TO(handler_, 0, "WriterKickSm: admits readers of {} again", root_.path());
    }
    admission_->take(std::move(socket));
    if (!admission_->open())
      listenIs(false);
  } else if (errno != EAGAIN && errno != ECONNABORTED) {
    if (!std::exchange(refusing_, true)) {
      ORVO_TRACE_TO(handler_, 0, "WriterKickSm: cannot admit readers of {}: {}", root_.path(),
                    std::strerror(errno));
    }
    // The reader stays queued and the socket readable, so trying again at once would spin.
    socketControl_->watchReadableIs(false);
    if (!timer_->armed())
      timer_->arm(acceptPause);
  }
}

void WriterKickSm::handleReaderConnectionTimeout() {
  socketControl_->watchReadableIs(true);
  if (!std::exchange(waitingForReaders_, false))
    return;
  ORVO_TRACE_TO(handler_, 1, "WriterKickSm: {} of the {} former readers of {} came back", readers_,
                numReaders(), root_.path());
  updateNumReaders();
}

void WriterKickSm::kickSleepers() {
  for (auto& connection : connections_)
    connection.wakeIfSleeping();
}

void WriterKickSm::doKickAll() {
  for (auto& connection : connections_)
    connection.wakeNowOrLater();
}

void WriterKickSm::admit(KickSocket socket) {
  connections_.emplace_back(*this, std::move(socket));
  ++statistics_.connections;
}

void WriterKickSm::listenIs(bool on) {
  if (socketControl_)
    socketControl_->watchReadableIs(on);
}

void WriterKickSm::drop(Connection& connection) {
  bool const counted = connection.reported();
  std::uint64_t const reached = connection.sequence();
  connections_.remove_if([&](Connection const& other) { return &other == &connection; });
  ++statistics_.disconnections;
  if (!counted)
    return;
  --readers_;
  updateNumReaders();
  if (std::uint64_t const last = sequence_; reached != last)
    updateSequence(reached, last);
}

} // namespace Mem
