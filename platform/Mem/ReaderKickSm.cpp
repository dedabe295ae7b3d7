// SPDX-License-Identifier: Apache-2.0
#include <Mem/ReaderKickSm.h>

#include <cerrno>
#include <cstring>

namespace Mem {
namespace {

using Kind = KickMessage::Kind;

/// Seconds after which a hook that threw is tried again.
constexpr double retryPause = 0.1;

std::string& readerNameSetting() {
  static std::string name = program_invocation_short_name;
  return name;
}

} // namespace

void readerNameIs(std::string name) { readerNameSetting() = std::move(name); }

std::string const& readerName() { return readerNameSetting(); }

ReaderKickSm::ReaderKickSm(Orvo::Platform::DebugHandler& handler, RootPath const& root)
    : handler_(handler),
      root_(root),
      socketName_(KickSocket::fileName(root)),
      walkControl_(Orvo::Platform::getCallbackControl(this)),
      timer_(Orvo::Platform::getTimerControl(this)) {}

ReaderKickSm::~ReaderKickSm() { socket_.hangUp(); }

void ReaderKickSm::doConnect() {
  if (connected())
    return;
  if (Orvo::Fd const directory = root_.openDirectory())
    socket_ = KickSocket::connect(directory.get(), socketName_);
  if (!connected()) {
    ORVO_TRACE_TO(handler_, 2, "ReaderKickSm::doConnect() {}: {}", root_.path(),
                  std::strerror(errno));
    return;
  }
  socketControl_ = Orvo::Platform::getFdControl(this, socket_.fd());
  socketControl_->watchReadableIs(true);
  handleConnected();
}

void ReaderKickSm::sendSequence(std::uint64_t sequence) {
  conquerReady_ = false;
  ackPending_ = false;
  send(Kind::report, sequence);
  // A writer at its descriptor limit leaves the connection queued, and unanswered, for as long as
  // it stays there.
  if (connected())
    timer_->arm(answerTime);
}

void ReaderKickSm::doConquer() { walkControl_->schedule(); }

void ReaderKickSm::notifying(bool on) {
  stop_ = !on;
  if (on && conquerReady_)
    doConquer();
}

void ReaderKickSm::doCloseWriterConnection(bool deliberate) {
  walkControl_->cancel();
  timer_->cancel();
  ackPending_ = false;
  conquerReady_ = false;
  conquerEnabled_ = false;
  if (!connected())
    return;
  socketControl_.reset();
  socket_.hangUp();
  socket_ = {};
  if (!deliberate)
    handleConnected();
}

// One message a turn: a wake-up then reaches the walk after a single system call.
void ReaderKickSm::readFdEvent(int /*fd*/) {
  KickMessage message;
  auto const received = socket_.receive(message);
  if (received == KickSocket::Received::nothing)
    return;
  if (received == KickSocket::Received::message)
    heard_ = true;
  if (received == KickSocket::Received::message && message.kind == Kind::wake) {
    readerKicksCounterInc(1);
  } else if (received == KickSocket::Received::message && message.kind == Kind::ack) {
    timer_->cancel();
    unanswered_ = false;
    conquerReady_ = true;
    ackPending_ = true;
  } else {
    doCloseWriterConnection(false);
    return;
  }
  advance();
}

// Until the writer answers, the timer waits for that answer; from then on it retries hooks.
void ReaderKickSm::timeout() {
  if (!connected() || conquerReady_) {
    advance();
    return;
  }
  ORVO_TRACE_TO(handler_, 1, "ReaderKickSm: the writer of {} has not answered in {} seconds",
                root_.path(), answerTime);
  unanswered_ = true;
  doCloseWriterConnection(false);
}

void ReaderKickSm::advance() {
  try {
    if (ackPending_) {
      handleAck();
      ackPending_ = false;
    }
    if (conquerReady_ && conquerEnabled_ && !stop_)
      walk();
  } catch (Orvo::CorruptionDetectedException const&) {
    // A hook that has closed the connection over it has dealt with it.
    if (connected())
      retryLater();
  } catch (...) {
    retryLater();
  }
}

/// Passes the exception being handled on to the loop, which logs it.
void ReaderKickSm::retryLater() {
  if (connected())
    timer_->arm(retryPause);
  throw;
}

void ReaderKickSm::walk() {
  walkControl_->cancel();
  std::uint64_t const consumed = doProcessNotifications();
  if (!conquerReady_)
    return;
  send(yield_ || stop_ ? Kind::progress : Kind::sleep, consumed);
  if (yield_)
    doConquer();
}

void ReaderKickSm::send(Kind kind, std::uint64_t sequence) {
  // What the writer has had, with no word from it since, would tell it nothing; and the writer
  // drops a reader that repeats itself.
  bool const repeated = kind == outgoing_.kind && sequence == outgoing_.sequence;
  if (!connected() || (repeated && kind != Kind::report && !heard_))
    return;
  heard_ = false;
  outgoing_ = {.kind = kind, .sequence = sequence};
  if (kind == Kind::report)
    outgoing_.nameIs(readerName());
  previousSeqSent_ = sequence;
  flush();
}

// A busy writer lets the socket fill up. Only the latest message matters, and it waits for room.
void ReaderKickSm::flush() { socketControl_->watchWritableIs(!socket_.send(outgoing_)); }

} // namespace Mem
