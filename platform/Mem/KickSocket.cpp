// SPDX-License-Identifier: Apache-2.0
#include <Mem/KickSocket.h>

#include <fmt/format.h>

#include <cerrno>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace Mem {
namespace {

// Carries fixed-size packets between processes over non-blocking Unix sockets. One side calls
// bind, which makes the socket's file, then listen and accept; the other calls connect, which is
// refused until listen has run. A send that finds no room is left to the caller to repeat, while
// any other failure shuts the connection down, so that both sides meet the end in receive.
constexpr int socketFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;

/// Binds or connects. A socket address holds some hundred bytes and a table's path may be longer,
/// so the address starts from a descriptor, and `rest` leads on from there.
template <class Call>
bool withAddress(Call call, int socket, int start, std::string const& rest) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Directory 7 and rest "/t.kick" give "/proc/self/fd/7/t.kick". One byte is held back because
  // format_to_n writes no terminating zero; the zeroed struct supplies it.
  fmt::format_to_n(address.sun_path, sizeof address.sun_path - 1, "/proc/self/fd/{}{}", start,
                   rest);
  return socket >= 0 && call(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

} // namespace

void KickMessage::nameIs(std::string_view name) {
  nameLength = static_cast<std::uint32_t>(name.copy(nameBytes, maxNameLength));
}

std::string KickSocket::fileName(RootPath const& root) {
  return std::string(root.socknamePrefix()) + ".kick";
}

KickSocket KickSocket::bind(int directory, std::string const& file) {
  KickSocket socket(::socket(AF_UNIX, SOCK_SEQPACKET | socketFlags, 0));
  return withAddress(::bind, socket.fd(), directory, "/" + file) ? std::move(socket) : KickSocket();
}

KickSocket KickSocket::connect(int directory, std::string const& file) {
  // Given the file's name, connect would follow a symbolic link in its place.
  Orvo::Fd const target(::openat(directory, file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!target)
    return {};
  KickSocket socket(::socket(AF_UNIX, SOCK_SEQPACKET | socketFlags, 0));
  return withAddress(::connect, socket.fd(), target.get(), "") ? std::move(socket) : KickSocket();
}

// An accepted socket does not inherit the listener's non-blocking flag on Linux, so the flags are
// passed again.
KickSocket KickSocket::accept() const {
  return KickSocket(
      Orvo::uninterrupted([&] { return ::accept4(fd(), nullptr, nullptr, socketFlags); }));
}

bool KickSocket::listen() const { return ::listen(fd(), SOMAXCONN) == 0; }

bool KickSocket::waiting() const {
  pollfd listening{.fd = fd(), .events = POLLIN, .revents = 0};
  return Orvo::uninterrupted([&] { return ::poll(&listening, 1, 0); }) > 0;
}

bool KickSocket::send(KickMessage const& message) const {
  // A packet goes whole or not at all, so no partial length needs handling. MSG_NOSIGNAL makes a
  // vanished peer an error instead of a SIGPIPE.
  auto const length =
      Orvo::uninterrupted([&] { return ::send(fd(), &message, sizeof message, MSG_NOSIGNAL); });
  if (length < 0 && errno == EAGAIN)
    return false;
  if (length < 0)
    hangUp();
  return true;
}

KickSocket::Received KickSocket::receive(KickMessage& message) const {
  auto const length =
      Orvo::uninterrupted([&] { return ::recv(fd(), &message, sizeof message, MSG_TRUNC); });
  if (length < 0 && errno == EAGAIN)
    return Received::nothing;
  // MSG_TRUNC reports the packet's real length, so one of 200 bytes is not taken for 128. The
  // peer's end reads as length 0. The bound on nameLength keeps name() inside nameBytes.
  bool const wellFormed =
      length == ssize_t{sizeof message} && message.nameLength <= KickMessage::maxNameLength;
  return wellFormed ? Received::message : Received::hangUp;
}

void KickSocket::hangUp() const {
  if (isOpen())
    ::shutdown(fd(), SHUT_RDWR);
}

int KickSocket::unread() const {
  int bytes = 0;
  return ::ioctl(fd(), SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

pid_t KickSocket::peerProcess() const {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
}

} // namespace Mem
