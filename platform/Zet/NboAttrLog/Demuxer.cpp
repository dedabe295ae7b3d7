// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/NboAttrLog/Demuxer.h>
#include <Zet/ZetType.h>

#include <algorithm>

namespace Zet::NboAttrLog {
namespace {

using SyncMode = StreamAdapter::SyncMode;
using AttrTransactionType = StreamAdapter::AttrTransactionType;

std::string argumentsOf(Entity const& entity) {
  KeyEncoder arguments;
  return std::string(entity.fwkType()->attrLogSchema->encodeArguments(entity, arguments));
}

bool liesWithin(Entity const& entity, Entity const& other) {
  Ptr<Entity> const parent = entity.parent();
  return parent && (parent == &other || liesWithin(*parent, other));
}

/// A root is made by its host, not by a parent that could refuse its name, so a name too long to
/// send is refused here, before the connection says anything.
void checkRootName(Entity const& root, Role role) {
  try {
    argumentsOf(root);
  } catch (AttrLogRecordException const& error) {
    Orvo::raise<RangeException>("a root {} cannot be {}: {}", root.fwkType()->name,
                                role == Role::sharing ? "shared" : "mounted", error.what());
  }
}

Demuxer::Roots checkedRoots(Demuxer::Roots roots, Role role) {
  if (roots.size() > Demuxer::maxRoots)
    Orvo::raise<RangeException>("a connection has at most {} roots", Demuxer::maxRoots);
  for (Ptr<Entity> const& root : roots) {
    if (!root)
      throwNullValidPtr();
    if (!root->zetHasAttrLogInterface())
      Orvo::raise<RangeException>("a {} does not replicate", root->fwkType()->name);
    checkRootName(*root, role);
  }
  for (Ptr<Entity> const& root : roots) {
    auto const clashes = [&](Ptr<Entity> const& other) {
      return liesWithin(*root, *other) || (&root != &other && root->fwkType() == other->fwkType() &&
                                           argumentsOf(*root) == argumentsOf(*other));
    };
    if (std::ranges::any_of(roots, clashes)) {
      Orvo::raise<RangeException>("the root '{}' repeats or lies within another",
                                  root->fullName().view());
    }
  }
  return roots;
}

std::size_t checkedCapacity(std::size_t capacity) {
  if (capacity < Out::minCapacity)
    Orvo::raise<RangeException>("a buffer needs at least {} bytes", Out::minCapacity);
  return capacity;
}

void expectSection(Decoder& payload, PayloadSection section) {
  if (payload.next<PayloadSection>() != section)
    throw AttrLogRecordException("an entity-creation record lacks a section");
}

} // namespace

Demuxer::Demuxer(Role role, Roots roots, Options const& options, std::function<void()> wake)
    : role_(role),
      roots_(checkedRoots(std::move(roots), role)),
      readOnly_(options.readOnly),
      wake_(std::move(wake)),
      out_(allocate<Out>(*this, checkedCapacity(options.bufferSize), options.peerName)),
      lastOwnId_(role == Role::sharing ? 0 : 1) {
  // Each record that the sharing end has not acknowledged is remembered, so that its answer cannot
  // undo the change. A peer that reads but never acknowledges would otherwise cost memory without
  // end. No more are written than the buffer could hold of the smallest.
  if (role == Role::mounting)
    out_->maxUnacknowledged_ = out_->buffer().capacity() / emptyRecordSize;
  rootFlags_.set(Flag::deferOnDemand, options.deferral == Deferral::onDemand);
  rootFlags_.set(Flag::alwaysDefer, options.coalesce);
  closeOnError([this] { open(); });
}

Demuxer::~Demuxer() {
  wake_ = nullptr;
  close({});
}

template <class Work>
void Demuxer::closeOnError(Work work) {
  try {
    work();
  } catch (std::exception const& error) {
    close(error.what());
  } catch (...) {
    close(Orvo::currentExceptionText());
  }
}

void Demuxer::open() {
  bool const sharing = role_ == Role::sharing;
  out_->write({connectionEntityId, Message::hello}, protocolVersion, role_, readOnly_,
              static_cast<std::uint8_t>(sharing ? roots_.size() : 0));
  if (!sharing)
    return;
  for (Ptr<Entity> const& root : roots_)
    root->zetNboAttrLogSaIs(rootFlags(), out_)->doSerializeOrphan();
}

Zet_BitSet Demuxer::rootFlags() const {
  Zet_BitSet flags = rootFlags_;
  flags.set(role_ == Role::sharing ? Flag::readOnlyPeer : Flag::readOnlyProxy, readOnly_);
  return flags;
}

void Demuxer::close(std::string error) {
  if (lost())
    return;
  error_ = std::move(error);
  while (!adapters_.empty())
    Ptr(static_cast<Adapter*>(&adapters_.front()))->detach();
  out_->demuxer_ = nullptr;
  inFlight_ = {};
  wake();
  wake_ = nullptr;
}

void Demuxer::wake() const {
  if (wake_)
    wake_();
}

Demuxer::State Demuxer::state() const {
  if (lost())
    return State::lost;
  return recordsRead_ > 0 && rootsAwaited_ == 0 && lagging_ == 0 ? State::inStep : State::syncing;
}

bool Demuxer::hasOutput() const {
  // Those in the queue wait for room, which an acknowledgement may give as well as the socket.
  return !out_->buffer().empty() || (!queue_.empty() && out_->hasSufficientBuffer()) ||
         out_->owesAcknowledgement();
}

EntityId Demuxer::newEntityId() {
  // Only a peer that breaks the rules takes one of this end's.
  do {
    lastOwnId_ += 2;
  } while (byEntityId_.contains(lastOwnId_));
  return lastOwnId_;
}

/// Each end gives out its identifiers rising, and names a new one first in a link. So an identifier
/// above the last of either end's links has been given to no entity, whichever end's it is.
bool Demuxer::wasIssued(EntityId id) const {
  if (id == noEntityId)
    return false;
  if (id % 2 == lastOwnId_ % 2)
    return id <= lastOwnId_;
  return peerLinksUncertain_ || id <= std::max(lastPeerId_, lastPeerLink_);
}

/// Notes the identifier that a link gives out, whether or not the link is followed.
void Demuxer::noteLink(MsgHeader const& header, Decoder const& payload) {
  // A choice may hold its identifier anywhere, which only a type that has the attribute can tell.
  if (header.attrId == Message::attributeChoice || header.attrId == -Message::attributeChoice)
    peerLinksUncertain_ = true;
  if (header.linkTag != childLinkTag || payload.remaining() < sizeof(EntityId))
    return;
  Decoder rest = payload;
  rest.take(rest.remaining() - sizeof(EntityId));
  if (auto const id = rest.next<EntityId>(); id % 2 != lastOwnId_ % 2)
    lastPeerLink_ = std::max(lastPeerLink_, id);
}

bool Demuxer::acceptEntityId(EntityId id) {
  if (id <= connectionEntityId || byEntityId_.contains(id))
    Orvo::raise<AttrLogRecordException>("the entity identifier {} is in use", id);
  if (id % 2 == lastOwnId_ % 2 && !wasIssued(id))
    Orvo::raise<AttrLogRecordException>("no entity has had the identifier {}", id);
  // Anything but the peer's next identifier names a child that has been deleted here meanwhile. To
  // follow such a link would make an empty child, for the peer does not send the state again.
  bool const isNew = id % 2 != lastOwnId_ % 2 && id > lastPeerId_;
  if (isNew)
    lastPeerId_ = id;
  return isNew;
}

void Demuxer::resend() {
  closeOnError([this] {
    while (!queue_.empty() && out_->hasSufficientBuffer()) {
      Ptr const adapter(static_cast<Adapter*>(&queue_.front()));
      queue_.pop_front();
      adapter->resend();
    }
    if (out_->hasSufficientBuffer())
      out_->acknowledge();
  });
}

void Demuxer::dispatch() {
  // A reactor may drop the last reference to this object, or call this function again.
  Ptr<Demuxer> const self(this);
  if (std::exchange(dispatching_, true))
    return;
  closeOnError([this] {
    In& log = *in();
    workLeft_ = workPerDispatch;
    std::optional<MsgHeader> header;
    while (!lost() && workLeft_ > 0 && (header = log.nextHeader()))
      handleRecord(*header, log.payload());
    backlog_ = workLeft_ == 0;
  });
  dispatching_ = false;
}

void Demuxer::handleRecord(MsgHeader const& header, Decoder& payload) {
  bool const isFirst = recordsRead_++ == 0;
  spend(1);
  // Set before the record is applied: what a reactor makes of it is newer than the record.
  if (role_ == Role::sharing)
    out_->acknowledgementIs(recordsRead_);

  if (header.entityId == connectionEntityId || isFirst) {
    AttributeId const message = header.entityId == connectionEntityId ? header.attrId : 0;
    bool const isFromSharer = !isFirst && role_ == Role::mounting;
    if (message == Message::hello && isFirst)
      return handleHello(payload);
    if (message == Message::acknowledgement && isFromSharer)
      return handleAcknowledgement(payload);
    if (message == Message::entityCreation && isFromSharer)
      return handleEntityCreation(payload);
    Orvo::raise<AttrLogRecordException>("record {:#x} is out of place", header.attrId);
  }

  // An entity that is not found was deleted here while the record was on its way, unless neither
  // end has given out its identifier.
  noteLink(header, payload);
  auto const found = byEntityId_.find(header.entityId);
  if (found == byEntityId_.end()) {
    if (!wasIssued(header.entityId))
      Orvo::raise<AttrLogRecordException>("no entity has had the identifier {}", header.entityId);
    return;
  }
  auto& adapter = static_cast<Adapter&>(*found->second);
  if (header.attrId == Message::transaction)
    handleTransaction(adapter, payload);
  else
    adapter.handleAttrDeserialization(header.attrId, header.extraFlag ? in() : nullptr);
}

void Demuxer::handleHello(Decoder& payload) {
  if (auto const version = payload.next<std::uint8_t>(); version != protocolVersion) {
    Orvo::raise<AttrLogRecordException>("the peer speaks version {}, not {}", version,
                                        protocolVersion);
  }
  auto const role = payload.next<Role>();
  bool const readOnly = payload.next<bool>();
  std::size_t const roots = payload.next<std::uint8_t>();
  payload.expectEnd();
  if (role != (role_ == Role::sharing ? Role::mounting : Role::sharing))
    throw AttrLogRecordException("one end must share and the other mount");
  if (role_ == Role::mounting) {
    readOnly_ |= readOnly;
    rootsAwaited_ = roots;
    checkAllRootsShared();
  }
}

void Demuxer::handleAcknowledgement(Decoder& payload) {
  auto const records = payload.next<std::uint64_t>();
  payload.expectEnd();
  if (records > out_->records())
    Orvo::raise<AttrLogRecordException>("record {} is acknowledged but not written", records);
  inFlight_.acknowledge(records);
  out_->acknowledged_ = std::max(out_->acknowledged_, records);
}

void Demuxer::handleEntityCreation(Decoder& payload) {
  expectSection(payload, PayloadSection::type);
  ZetType const& type = typeNode(payload.next<String>());
  if (!type.newEntityForAttrLog)
    Orvo::raise<AttrLogRecordException>("a {} does not replicate", type.name);
  expectSection(payload, PayloadSection::arguments);
  Ptr<Entity> const fresh = type.newEntityForAttrLog(payload);
  expectSection(payload, PayloadSection::identifier);
  auto const id = payload.next<EntityId>();
  payload.expectEnd();

  Ptr<Entity> const root = copyFor(fresh, id);
  Ptr<Adapter> const adapter = root->zetNboAttrLogSaIs(rootFlags(), out_);
  adapter->isRoot_ = true;
  adapter->flags_.set(Flag::connected);
  adapter->bind(id, SyncMode::resync);
  if (rootsAwaited_ > 0)
    --rootsAwaited_;
  checkAllRootsShared();
}

/// The root that is made like `fresh`, or else `fresh` as a new root. Either has no adapter.
Ptr<Entity> Demuxer::copyFor(Ptr<Entity> const& fresh, EntityId id) {
  std::string const arguments = argumentsOf(*fresh);
  auto const found = std::ranges::find_if(roots_, [&](Ptr<Entity> const& root) {
    return root->fwkType() == fresh->fwkType() && argumentsOf(*root) == arguments;
  });
  if (found != roots_.end())
    (*found)->zetNboAttrLogSaDel(out_);
  acceptEntityId(id);
  if (found != roots_.end())
    return *found;
  if (roots_.size() == maxRoots)
    Orvo::raise<AttrLogRecordException>("a connection has at most {} roots", maxRoots);
  return roots_.emplace_back(fresh);
}

void Demuxer::checkAllRootsShared() const {
  for (Ptr<Entity> const& root : roots_) {
    if (rootsAwaited_ == 0 && !root->zetNboAttrLogSa(out_)) {
      Orvo::raise<RangeException>("the peer shares no {} '{}'", root->fwkType()->name,
                                  root->name().view());
    }
  }
}

void Demuxer::handleTransaction(Adapter& adapter, Decoder& payload) const {
  auto const attribute = payload.next<AttributeId>();
  auto const type = payload.next<AttrTransactionType>();
  payload.expectEnd();
  adapter.checkPeerMayWrite();
  // Only the sharing end lists a collection, but either may give up a string.
  if (type > AttrTransactionType::end ||
      (role_ == Role::sharing && type != AttrTransactionType::abort)) {
    throw AttrLogRecordException("the peer cannot send this transaction marker");
  }
  adapter.handleAttrTransaction(attribute, type);
}

} // namespace Zet::NboAttrLog
