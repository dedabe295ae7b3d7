// SPDX-License-Identifier: Apache-2.0
#pragma once

// One end of a connection, without the socket: the two logs, the adapters by their identifiers, and
// the queue of those that owe the peer something. Whoever moves the bytes calls `dispatch` when
// some have come in and `resend` when some have gone out. Neither raises: whatever goes wrong
// closes this end, and `error` tells of it.

#include <Zet/NboAttrLog/EntityAdapter.h>
#include <Zet/NboAttrLog/InFlight.h>
#include <Zet/NboAttrLog/Options.h>

#include <boost/intrusive/list.hpp>

#include <unordered_map>

namespace Zet::NboAttrLog {

enum class Role : std::uint8_t { sharing = 0, mounting = 1 };

class Demuxer final : public PtrInterface {
public:
  enum class State { syncing = 0, inStep = 1, lost = 2 };
  using Roots = std::vector<Ptr<Entity>>;

  static constexpr std::size_t maxRoots = 255;
  /// How much a call of `dispatch` may do: a unit for each record, and one for each entity or entry
  /// that a record has it visit. So a peer that sends costly records delays no one else for long.
  static constexpr std::size_t workPerDispatch = 4096;

  /// `wake` is called when there is something new to send, and once more when this end closes.
  Demuxer(Role role, Roots roots, Options const& options = {}, std::function<void()> wake = {});
  ~Demuxer() override;

  Role role() const { return role_; }
  Roots const& roots() const { return roots_; }
  Ptr<Out> const& out() const { return out_; }
  Ptr<In> const& in() const { return out_->reverseLog(); }
  InFlight& inFlight() { return inFlight_; }

  State state() const;
  std::string const& error() const { return error_; }

  /// There are bytes to send, or `resend` would write some.
  bool hasOutput() const;
  bool drained() const { return !lost() && !hasOutput() && !hasInput() && inFlight_.empty(); }

  /// Applies the whole records that have come in, as far as `workPerDispatch` goes.
  void dispatch();
  /// `dispatch` left records that had come in for a later call.
  bool hasInput() const { return !lost() && backlog_; }
  /// Counts what a record has cost beyond itself.
  void spend(std::size_t work) { workLeft_ -= std::min(workLeft_, work); }
  /// Gives the adapters that owe something their turns, for as long as there is room.
  void resend();

  /// Takes every adapter off the log. The first error is the one that is kept.
  void close(std::string error);

  /// Whether to follow a link that gives a child this identifier. Raises if another entity has it.
  bool acceptEntityId(EntityId id);

private:
  friend Out;
  friend StreamAdapter;
  using Adapter = Entity::ZetNboAttrLogSa;

  template <StreamAdapter::Hook StreamAdapter::* hook>
  using List = boost::intrusive::list<
      StreamAdapter, boost::intrusive::member_hook<StreamAdapter, StreamAdapter::Hook, hook>,
      boost::intrusive::constant_time_size<false>>;

  bool lost() const { return !out_->demuxer(); }
  void wake() const;
  EntityId newEntityId();
  bool wasIssued(EntityId id) const;
  void noteLink(MsgHeader const& header, Decoder const& payload);
  Zet_BitSet rootFlags() const;

  template <class Work>
  void closeOnError(Work work);
  void open();
  void handleRecord(MsgHeader const& header, Decoder& payload);
  void handleHello(Decoder& payload);
  void handleAcknowledgement(Decoder& payload);
  void handleEntityCreation(Decoder& payload);
  void handleTransaction(Adapter& adapter, Decoder& payload) const;
  Ptr<Entity> copyFor(Ptr<Entity> const& fresh, EntityId id);
  void checkAllRootsShared() const;

  Role const role_;
  Roots roots_;
  bool readOnly_;
  Zet_BitSet rootFlags_ = Flag::weakReference;
  std::function<void()> wake_;
  Ptr<Out> const out_;
  std::string error_;

  List<&StreamAdapter::onLog_> adapters_;
  List<&StreamAdapter::inQueue_> queue_;
  std::unordered_map<EntityId, StreamAdapter*> byEntityId_;
  /// The sharing end gives out the even identifiers and the mounting end the odd ones, both rising.
  EntityId lastOwnId_;
  EntityId lastPeerId_ = connectionEntityId;
  /// The peer's highest in any link, including those that were not followed.
  EntityId lastPeerLink_ = connectionEntityId;
  bool peerLinksUncertain_ = false;

  InFlight inFlight_;
  std::uint64_t recordsRead_ = 0;
  bool dispatching_ = false;
  std::size_t workLeft_ = 0;
  bool backlog_ = false;
  std::size_t rootsAwaited_ = 0;
  /// The adapters whose mode is not `live`.
  std::ptrdiff_t lagging_ = 0;
};

} // namespace Zet::NboAttrLog
