// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// Keeps trees of entities in step between two processes.
//
//     auto link = Connection::share(std::move(socket), {config});    // where the tree lives
//     auto link = Connection::mount(std::move(socket), {copy});      // where a copy is wanted
//
// The mounting end gets the whole tree, and from then on each end gets the other's changes. Nothing
// blocks: the event loop does the work. docs/replication.md says what is and is not promised.

#include <Orvo/EventLoop.h>
#include <Orvo/System.h>
#include <Zet/Entity.h>
#include <Zet/NboAttrLog/Options.h>

#include <memory>
#include <vector>

namespace Zet::NboAttrLog {

class Demuxer;
class Out;
enum class Role : std::uint8_t;

class Connection final : Orvo::Platform::FdEventHandler, Orvo::Platform::CallbackHandler {
public:
  using Roots = std::vector<Ptr<Entity>>;

  /// Serves the roots to one peer over a connected stream socket. A root can be shared on any
  /// number of connections. Raises the range exception for a root that does not replicate, or that
  /// repeats or lies within another.
  [[nodiscard]] static std::unique_ptr<Connection> share(Orvo::Fd socket, Roots roots,
                                                         Options options = {});

  /// Makes each copy equal to the peer's root of the same type and name, whatever it held before.
  /// For the peer's other roots new copies are made, which `root` finds.
  [[nodiscard]] static std::unique_ptr<Connection> mount(Orvo::Fd socket, Roots copies = {},
                                                         Options options = {});

  /// Sends what the socket takes without waiting, and closes it. The trees stay as they are. A
  /// reactor may destroy the connection that brought its change.
  ~Connection() override;

  /// The root of this type and name, or null while it has not arrived.
  template <class T>
  Ptr<T> root(Name const& name) const {
    return static_cast<T*>(findRoot(T::_zetType, name));
  }

  /// The whole of every tree has arrived, or at the sharing end has been written.
  bool inStep() const;

  /// This end owes the peer nothing. At the mounting end the peer has also applied it all.
  bool drained() const;

  /// The connection has ended for good, and `error` says why.
  bool lost() const;
  std::string const& error() const;

  /// Sends what the socket takes now, rather than on the event loop's next turn: what is owed, as
  /// far as one buffer goes. The rest, such as most of a large resync, waits for the event loop.
  void flush();

  /// The log on which the entities' adapters write.
  Ptr<Out> const& nboAttrLogOut() const;

private:
  Connection(Role role, Orvo::Fd socket, Roots roots, Options options);

  void readFdEvent(int) override;
  void writeFdEvent(int) override { callback(); }
  void callback() override;

  bool apply();
  Entity* findRoot(ZetType const& type, Name const& name) const;
  bool canSend() const;
  bool send();
  bool transmit();
  void report();

  Options options_;
  Orvo::Fd socket_;
  std::shared_ptr<Orvo::Platform::FdControl> watch_;
  std::shared_ptr<Orvo::Platform::CallbackControl> nextTurn_;
  Ptr<Demuxer> demuxer_;
  bool sendingFailed_ = false;
  bool reportedInStep_ = false;
};

} // namespace Zet::NboAttrLog
