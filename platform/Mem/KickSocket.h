// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/RootPath.h>
#include <Orvo/PrivateFd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace Mem {

/// One packet of the kick protocol.
///
///     reader                        writer
///     report(sequence, name)  -->   counts the reader, and keeps what follows that sequence
///                             <--   ack
///     progress(sequence)      -->   the reader has come so far, and is still walking
///     sleep(sequence)         -->   the reader has found nothing after that
///                             <--   wake, as soon as there is something, which may be at once
///
/// The writer compares the sleeper's sequence with its own between two writes, so no notification
/// can slip in between a reader's last look and its sleep.
struct KickMessage {
  enum class Kind : std::uint32_t { report = 1, progress, sleep, ack, wake };

  static constexpr std::size_t maxNameLength = 112;

  Kind kind{};
  std::uint32_t nameLength = 0;
  std::uint64_t sequence = 0;
  char nameBytes[maxNameLength] = {};

  std::string_view name() const { return {nameBytes, nameLength}; }
  /// Cuts a longer name.
  void nameIs(std::string_view name);
};
static_assert(sizeof(KickMessage) == 128);

/// A Unix socket that carries kick messages and never blocks. A forked child finds it closed.
class KickSocket {
public:
  enum class Received { message, nothing, hangUp };

  /// The name of the socket's file under a root path.
  static std::string fileName(RootPath const& root);

  /// These three give a closed socket and set errno when they fail.
  static KickSocket bind(int directory, std::string const& file);
  static KickSocket connect(int directory, std::string const& file);
  KickSocket accept() const;

  KickSocket() = default;

  bool isOpen() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  bool listen() const;
  /// Whether a listening socket has a connection waiting to be accepted.
  bool waiting() const;

  /// False if there is no room for the message now. Any other failure ends the connection, of which
  /// both ends learn when they next receive.
  [[nodiscard]] bool send(KickMessage const& message) const;

  /// A packet that is no message counts as a hang-up.
  Received receive(KickMessage& message) const;

  /// The peer sees the end at once, even if a child that is being forked still has the descriptor.
  void hangUp() const;

  /// Bytes sent that the peer has not yet received.
  int unread() const;

  /// The process that made the connection, as the kernel knew it then; 0 if it does not say.
  pid_t peerProcess() const;

private:
  explicit KickSocket(int fd) : fd_(Orvo::Fd(fd)) {}

  Orvo::PrivateFd fd_;
};

} // namespace Mem
