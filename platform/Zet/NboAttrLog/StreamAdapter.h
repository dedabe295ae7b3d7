// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/FlowOut.h>
#include <Zet/NboAttrLog/Out.h>

#include <boost/intrusive/list_hook.hpp>

namespace Zet {

/// A child cannot be linked, because the peer has not been told of its parent.
class EntityIdUnavailableException : public Exception {
public:
  using Exception::Exception;
};

/// An entity was changed that is a read-only copy of the peer's.
class ReadOnlyException : public Exception {
public:
  using Exception::Exception;
};

/// An adapter's place on its log: the identifier by which the peer knows it, whether a record may
/// be written now, and the flow-out for those that may not. `Entity::ZetNboAttrLogSa` adds the
/// entity and its records.
class StreamAdapter : public PtrInterface {
public:
  enum class SyncMode : std::uint8_t {
    live = 0,
    /// The mounting end has asked for `resync`.
    requested = 1,
    /// The mounting end may hold an old copy, and is being told everything, absences included.
    resync = 2,
  };

  enum class AttrTransactionType : std::uint8_t { begin = 0, abort = 1, end = 2 };

  static constexpr std::uint32_t inheritedFlagsMask() { return 0xfdffc3cf; }

  Zet_BitSet flags() const { return flags_; }
  void flagsIs(Zet_BitSet flags);

  /// Both are null once the adapter has left its log.
  Ptr<NboAttrLog::Out> const& nboAttrLogOut() const { return out_; }
  NboAttrLog::Demuxer* demuxer() const { return out_ ? out_->demuxer() : nullptr; }

  /// `noEntityId` until one end has introduced the entity to the other.
  EntityId entityId() const { return entityId_; }

  /// An object that has its notification switched on whenever the peer sets a child, a member or a
  /// string. May be null, and must otherwise outlive the adapter and its children.
  PtrInterface* obj() const { return obj_; }

  SyncMode syncMode() const { return syncMode_; }
  virtual void syncModeIs(SyncMode mode);

  Ptr<NboAttrLog::FlowOut> const& flowOut() const { return flowOut_; }
  /// A new flow-out that owes the attributes from this one on. It is not attached.
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(AttributeId from) const = 0;

  /// Whether a resend pass may write another record.
  bool continueFlowOut() const { return out_ && out_->hasSufficientBuffer(); }

  void sendTransactionMarker(AttributeId attribute, AttrTransactionType type);

protected:
  using Bytes = NboAttrLog::Bytes;
  using LoggedAttribute = NboAttrLog::LoggedAttribute;

  /// Raises the range exception for a log that is null or whose connection is lost.
  StreamAdapter(Zet_BitSet flags, Ptr<NboAttrLog::Out> out, PtrInterface* obj);

  bool isMounting() const;
  bool isConnected() const {
    return out_ && flags_.has(Flag::connected) && !flags_.has(Flag::suspended);
  }

  void doEntityIdIs(EntityId id);
  void doAssignEntityId();

  /// For a mode that the peer can tell without a record.
  void impliedSyncModeIs(SyncMode mode);
  void requestResync();
  /// Writes the record that tells the peer of a new mode, or asks it for one, if that is owed.
  void announceSyncMode() {
    if (syncModeOwed_)
      writeSyncMode();
  }

  Zet_BitSet inheritedFlags() const {
    return flags_.bits() & inheritedFlagsMask() & Zet_BitSet::notificationBitMask();
  }
  /// Gives a child that the peer now knows the flags that it does not inherit.
  void doFixChildFlags(StreamAdapter& child) const;

  /// Whether a record can be written now rather than later.
  bool prepareImmediateTransmission() const {
    return !flags_.has(Flag::isMarkedForDeletion) &&
           (flags_.has(Flag::handlingScheduledFlowOut) ||
            (out_->hasSufficientBuffer() && !flags_.has(Flag::alwaysDefer)));
  }

  /// The adapter's flow-out, or a new one that owes nothing.
  NboAttrLog::FlowOut& createFlowOut();
  void defer(LoggedAttribute const& attribute, Bytes key);
  /// Asks for a turn to write, if anything is owed.
  void schedule();

  template <class... Values>
  void write(NboAttrLog::MsgHeader const& header, Values const&... payload) {
    announceSyncMode();
    out_->write(header, payload...);
  }

  /// Gives up the log, the identifier and whatever is owed.
  void leaveLog();

  Zet_BitSet flags_;
  Ptr<NboAttrLog::FlowOut> flowOut_;

private:
  friend NboAttrLog::Demuxer;
  using Hook = boost::intrusive::list_member_hook<
      boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

  void writeSyncMode();

  Ptr<NboAttrLog::Out> out_;
  PtrInterface* obj_;
  EntityId entityId_ = NboAttrLog::noEntityId;
  SyncMode syncMode_ = SyncMode::live;
  bool syncModeOwed_ = false;
  Hook onLog_;
  Hook inQueue_;
};

} // namespace Zet
