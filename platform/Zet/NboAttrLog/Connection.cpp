// SPDX-License-Identifier: Apache-2.0
#include <Zet/NboAttrLog/Connection.h>
#include <Zet/NboAttrLog/Demuxer.h>

#include <sys/socket.h>

namespace Zet::NboAttrLog {
namespace {

Orvo::Fd checkedStream(Orvo::Fd socket, String const& peerName) {
  int type = 0;
  socklen_t size = sizeof type;
  Orvo::checked("getsockopt", peerName,
                [&] { return ::getsockopt(socket.get(), SOL_SOCKET, SO_TYPE, &type, &size); });
  if (type != SOCK_STREAM)
    throw Orvo::SystemException("getsockopt", peerName, EPROTOTYPE);
  return socket;
}

/// Hands both stretches of a ring buffer to one `sendmsg` or `recvmsg`.
template <class Call>
ssize_t transfer(Call call, Orvo::Fd const& socket, RingBuffer::Stretches stretches) {
  iovec parts[] = {{stretches[0].data(), stretches[0].size()},
                   {stretches[1].data(), stretches[1].size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = std::size(parts);
  return Orvo::uninterrupted(
      [&] { return call(socket.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL); });
}

} // namespace

std::unique_ptr<Connection> Connection::share(Orvo::Fd socket, Roots roots, Options options) {
  return std::unique_ptr<Connection>(
      new Connection(Role::sharing, std::move(socket), std::move(roots), std::move(options)));
}

std::unique_ptr<Connection> Connection::mount(Orvo::Fd socket, Roots copies, Options options) {
  return std::unique_ptr<Connection>(
      new Connection(Role::mounting, std::move(socket), std::move(copies), std::move(options)));
}

Connection::Connection(Role role, Orvo::Fd socket, Roots roots, Options options)
    : options_(std::move(options)),
      socket_(checkedStream(std::move(socket), options_.peerName)),
      watch_(Orvo::Platform::getFdControl(this, socket_.get())),
      nextTurn_(Orvo::Platform::getCallbackControl(this)),
      demuxer_(
          allocate<Demuxer>(role, std::move(roots), options_, [this] { nextTurn_->schedule(); })) {
  watch_->watchReadableIs(true);
}

Connection::~Connection() {
  flush();
  demuxer_->close("the connection was closed");
}

bool Connection::inStep() const { return demuxer_->state() == Demuxer::State::inStep; }
bool Connection::drained() const { return demuxer_->drained(); }
bool Connection::lost() const { return demuxer_->state() == Demuxer::State::lost; }
std::string const& Connection::error() const { return demuxer_->error(); }
Ptr<Out> const& Connection::nboAttrLogOut() const { return demuxer_->out(); }

Entity* Connection::findRoot(ZetType const& type, Name const& name) const {
  for (Ptr<Entity> const& root : demuxer_->roots())
    if (root->fwkType() == &type && root->name() == name)
      return root.get();
  return nullptr;
}

void Connection::flush() {
  // Each resend would fill the buffer again, and a peer that reads fast would keep this here.
  demuxer_->resend();
  while (transmit()) {
  }
}

void Connection::readFdEvent(int) {
  // There is always room, since nothing is read while whole records wait.
  RingBuffer& buffer = demuxer_->in()->buffer();
  ssize_t const count = transfer(::recvmsg, socket_, buffer.vacant());
  if (count > 0) {
    buffer.commit(count);
    if (!apply())
      return;
  } else if (count == 0 || errno == ECONNRESET) {
    demuxer_->close(buffer.empty() ? "the peer closed the connection"
                                   : "the peer closed the connection within a record");
  } else if (errno != EAGAIN) {
    demuxer_->close(Orvo::SystemException("recvmsg", options_.peerName, errno).what());
  }
  callback();
}

/// Returns false if a reactor has destroyed this object meanwhile.
bool Connection::apply() {
  std::weak_ptr<void const> const self = FdEventHandler::lifetime();
  demuxer_->dispatch();
  if (self.expired())
    return false;
  // What is left waits for the next turn, and what the peer sends meanwhile waits in the socket.
  bool const isBehind = demuxer_->hasInput();
  if (watch_)
    watch_->watchReadableIs(!isBehind);
  if (isBehind)
    nextTurn_->schedule();
  return true;
}

void Connection::callback() {
  if (demuxer_->hasInput() && !apply())
    return;
  // One buffer a turn, so that a large tree and a fast peer do not hold up the event loop.
  send();
  if (watch_)
    watch_->watchWritableIs(canSend() && demuxer_->hasOutput());
  report();
}

bool Connection::canSend() const { return !lost() && !sendingFailed_; }

/// Returns whether the socket took anything.
bool Connection::send() {
  demuxer_->resend();
  return transmit();
}

/// Sends what the buffer holds, without adding to it.
bool Connection::transmit() {
  RingBuffer& buffer = demuxer_->out()->buffer();
  if (!canSend() || buffer.empty())
    return false;

  ssize_t const count = transfer(::sendmsg, socket_, buffer.filled());
  if (count > 0) {
    buffer.consume(count);
  } else if (errno != EAGAIN) {
    // What the peer sent before it went is still to be applied. This puts an end after that.
    sendingFailed_ = true;
    ::shutdown(socket_.get(), SHUT_RD);
  }
  return count > 0;
}

/// The host's functions are called last and on copies, because they may destroy this object.
void Connection::report() {
  if (lost() && socket_) {
    watch_.reset();
    socket_.reset();
    if (auto const onLost = options_.onLost)
      onLost(std::string(error()));
  } else if (std::exchange(reportedInStep_, inStep()) != inStep() && inStep()) {
    if (auto const onInStep = options_.onInStep)
      onInStep();
  }
}

} // namespace Zet::NboAttrLog
