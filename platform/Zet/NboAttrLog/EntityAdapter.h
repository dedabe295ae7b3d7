// SPDX-License-Identifier: Apache-2.0
#pragma once

// The adapter: one entity's agent on one log. It writes the entity's changes, resends what had to
// wait, and applies the peer's records. It sees the entity only through the type's `Schema`, so one
// class serves all types; `Adapter.h` gives it each type's names.
//
// The entity owns its adapters. An adapter leaves its log when the entity is removed from its
// parent, when the entity ends, or when the connection does.
//
// Where two changes of one slot cross on the wire, the mounting end's holds: the sharing end
// applies whatever arrives, and the mounting end ignores what it is told of a slot until its own
// change of that slot has been acknowledged.

#include <Zet/NboAttrLog/FlowIn.h>
#include <Zet/NboAttrLog/StreamAdapter.h>

namespace Zet {

class Entity::ZetNboAttrLogSa : public StreamAdapter {
public:
  /// The inner reactor. It is switched on and off together with its owner.
  class ZetNboAttrLogSaAdapter_ final : public NotifieeConst {
  public:
    explicit ZetNboAttrLogSaAdapter_(ZetNboAttrLogSa* owner);

    PtrInterface const* zetReactor() const override { return owner_; }
    void zetReactorAdapterIs(ZetNboAttrLogSa* owner) { owner_ = owner; }

    void hasNotificationActiveIs(bool active) override;
    void zetDoZombieReactors(bool zombie);

    void handleNotification(AttributeId attribute, void const* key) override;
    void onNotificationException() override;
    void onZeroReferences() override;

  private:
    ZetNboAttrLogSa* owner_;
  };

  /// How often a link is tried that raises `AttrLogRecordException`, before that passes.
  static constexpr int maxLinkAttempts = 3;

  ~ZetNboAttrLogSa() override;

  // Lifecycle: EntityAdapter.cpp.

  Entity* zetNotifierEntity() const;
  /// An entity of another type counts as null, which takes the adapter off its log.
  void notifierIs(Ptr<PtrInterface const> const& notifier);
  Ptr<ZetNboAttrLogSaAdapter_> const& zetNotifieeForReactor() const { return reactor_; }

  /// The peer knows the entity by itself, not as a child.
  bool isRoot() const { return isRoot_; }

  /// Changes made while notification is off, or while the adapter is a zombie, are not sent. A
  /// remount makes up for them.
  void hasNotificationActiveIs(bool active) override;
  void zetDoZombieReactors(bool zombie);

  void syncModeIs(SyncMode mode) override;

  /// With null, takes the entity and those below it off the log. With the adapter's own log, brings
  /// the copy into step anew, as a reconnection would. Raises the range exception for another.
  void doRemountSelf(Ptr<NboAttrLog::Out> const& out);

  /// The descriptors' hook. Raises the range exception unless the child is held by the attribute of
  /// this name, in a parent that is on the log.
  static void childAttrLogIs(ZetType const* type, char const* attrName,
                             Ptr<PtrInterface> const& child, Ptr<NboAttrLog::Out> const& out);

  // Writing: EntityAdapterWriting.cpp.

  /// Introduces the entity as a root, and then sends all of it.
  void doSerializeOrphan();
  /// Sends the children and the members that are entities.
  void zetInstantiateSerialize();
  /// Sends a change. For a collection, `key` points to a key of its type.
  void doNotification(AttributeId id, void const* key);

  // Resending: EntityAdapterResending.cpp.

  /// Takes one turn at writing what is owed, and asks for another if that is not all.
  void resend();
  /// Resends from this attribute on. Returns the attribute at which to go on, or 0 after the last.
  AttributeId handleAttrFlowOut(AttributeId from);
  /// Forgets the place that the flow-out holds for its current attribute.
  void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut) const;

  // Reading: EntityAdapterReading.cpp.

  /// With a null `in`, applies the current record of the peer. Otherwise reads the current record
  /// of `in` as a question, and answers it with the entity's own state.
  void handleAttrDeserialization(AttributeId id, Ptr<NboAttrLog::In> const& in);
  void handleAttrTransaction(AttributeId id, AttrTransactionType type);

protected:
  ZetNboAttrLogSa(Zet_BitSet flags, Entity& entity, Ptr<NboAttrLog::Out> const& out,
                  PtrInterface* obj);

  NboAttrLog::Schema const& schema() const { return schema_; }

  /// Opens or closes a listing of every child and collection, if the peer's record set the mode.
  void transactionStep();

  /// The record operation: writes the slot as it is now, defers it, or finds nothing to send.
  /// Returns false if it is still owed.
  bool record(LoggedAttribute const& attribute, Bytes key);
  bool serializeString(LoggedAttribute const& attribute);
  bool serializeCollection(LoggedAttribute const& attribute);

  /// Gets or creates the child's adapter and writes the link, whatever the room.
  Ptr<ZetNboAttrLogSa> childAdapterIs(LoggedAttribute const& attribute, Zet_BitSet flags,
                                      Entity& child);
  Ptr<ZetNboAttrLogSa> childAdapterDel(Entity* child) const;

private:
  friend NboAttrLog::Demuxer;
  struct Change;

  Entity& entity() const { return *zetNotifierEntity(); }
  Ptr<ZetNboAttrLogSa> adapterOf(Entity const* child) const;
  bool isKnownToPeer(Entity const* child) const;
  void checkSoleAdapter() const;
  void detach();
  void detachChildren(Ptr<NboAttrLog::Out> const& out) const;
  void onNotificationException();

  bool mayWrite(LoggedAttribute const& attribute) const;
  bool admit(LoggedAttribute const& attribute, Bytes key);
  bool writeSlot(LoggedAttribute const& attribute, Bytes key);
  void writeDeletion(LoggedAttribute const& attribute, Bytes key);
  bool writeLink(LoggedAttribute const& attribute, Bytes key, Entity& child);
  std::size_t writePiece(LoggedAttribute const& attribute, Bytes text, std::size_t position);
  void noteWritten(LoggedAttribute const& attribute, Bytes key);
  void doThis();

  bool canResend() const;
  void endPass(AttributeId from, AttributeId next);
  bool resendAttribute(LoggedAttribute const& attribute);
  bool sendAllMembers(LoggedAttribute const& attribute);
  bool sendDirtyKeys(LoggedAttribute const& attribute);
  void freePosition(LoggedAttribute const& attribute);

  void checkPeerMayWrite() const;
  void spend(std::size_t work) const;
  void handleAttrDeserializationSyncMode(NboAttrLog::Decoder& payload, bool isQuestion);
  void answerResyncQuestion();
  void resyncOwnState();
  Change parse(AttributeId id, NboAttrLog::Decoder& payload) const;
  void answer(LoggedAttribute const& attribute, Bytes key);
  void applyValue(LoggedAttribute const& attribute, Bytes key, std::optional<Bytes> content);
  void applyPiece(LoggedAttribute const& attribute, NboAttrLog::Decoder& payload);
  void applyLink(Change const& change);
  void bindChild(Entity& child);
  void bind(EntityId id, SyncMode mode);
  bool ownChangeHolds(LoggedAttribute const& attribute, Bytes key) const;
  void supersede(LoggedAttribute const& attribute, Bytes key);
  void markAll(LoggedAttribute const& attribute);
  void removeUnconfirmed(LoggedAttribute const& attribute);
  NboAttrLog::FlowIn& flowInIs();
  void flowInDelIfEmpty();

  NboAttrLog::Schema const& schema_;
  Ptr<ZetNboAttrLogSaAdapter_> reactor_;
  /// Null with `Flag::weakReference`.
  Ptr<Entity> hold_;
  std::unique_ptr<NboAttrLog::FlowIn> flowIn_;
  bool isRoot_ = false;
  /// The peer has the entity's state, or will have it without being sent it again.
  bool introduced_ = false;
  /// The peer has asked for a resync while one was under way.
  bool resyncAgain_ = false;
};

} // namespace Zet
