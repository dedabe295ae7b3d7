// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/Collections.h>
#include <Zet/String.h>

#include <boost/intrusive/list.hpp>

namespace Zet {

struct Attribute;
class Zet_BitSet;
namespace NboAttrLog {
class Out;
}

/// An object with a place in a tree. A parent keeps its children alive through its attributes, but
/// a child does not keep its parent alive: it becomes an orphan when the parent ends.
class Entity : public PtrInterface {
public:
  class ZetNboAttrLogSa;

  ~Entity() override;

  /// Empty, unless this is a `NamedEntity`.
  virtual Name name() const { return {}; }

  /// The path from the root, as in "mld/configIntf/Ethernet1/staticConfig".
  Name fullName() const;

  Ptr<Entity> parent() const { return parent_; }

  /// The parent's attribute that holds this entity.
  AttributeId parentAttrId() const { return parentAttrId_; }
  /// Empty for an orphan, and for the entry of a directory.
  String parentAttrName() const;

  /// The entities whose parent this is, each under what its full name adds to this one's.
  RbTreeMap<String, Ptr<Entity>> entity() const;

  /// How often a text attribute of this entity has been stored, announced or not. A text read while
  /// this stays the same is still the text that the entity holds.
  std::uint64_t textStores() const { return textStores_; }
  void textStoresInc() { ++textStores_; }

  /// Whether the type replicates. It does if it declares a `ZetNboAttrLogSa` of its own.
  bool zetHasAttrLogInterface() const;

  static ZetType const _zetType;
  ZetType const* fwkType() const override { return &_zetType; }

  // The library's own, from here to the end of the public part: the collections that hold an
  // entity set its place, and `NboAttrLog::Connection` keeps an adapter on the entity for each log
  // on which it replicates. A host calls none of these, which may change within a major version:
  // it adds an entity to a collection, a mount or a directory, and replicates through a connection.

  /// Restores the name. An entity that has none ignores it.
  virtual void nameIsFromBackup(Name const&) {}
  /// Raises the range exception if this entity would become its own ancestor.
  void parentIs(Ptr<Entity> const& parent);
  void parentAttrIdIs(AttributeId attribute) { parentAttrId_ = attribute; }

  Ptr<ZetNboAttrLogSa> zetNboAttrLogSa(Ptr<NboAttrLog::Out> const& out) const;
  /// Gets or creates. Raises the range exception for a null log or a type that does not replicate.
  Ptr<ZetNboAttrLogSa> zetNboAttrLogSaIs(Zet_BitSet flags, Ptr<NboAttrLog::Out> const& out,
                                         PtrInterface* obj = nullptr);
  /// Takes this entity and those below it off the log.
  void zetNboAttrLogSaDel(Ptr<NboAttrLog::Out> const& out);
  /// The same for every log that reached it through its parent.
  void zetLeaveParentLogs();

protected:
  Entity();

  /// Called once the parent has changed, with the new one or null.
  virtual void handleParent(Ptr<Entity> const&) {}

  void removeOwned() override { orphanChildren(); }

private:
  using Hook = boost::intrusive::list_member_hook<
      boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

  Attribute const* parentAttribute() const;
  String nameInParent() const;
  void orphanChildren() noexcept;

  AttributeId parentAttrId_ = 0;
  std::uint64_t textStores_ = 0;
  Entity* parent_ = nullptr;
  Hook siblings_;
  boost::intrusive::list<Entity, boost::intrusive::member_hook<Entity, Hook, &Entity::siblings_>,
                         boost::intrusive::constant_time_size<false>>
      children_;
  std::vector<Ptr<ZetNboAttrLogSa>> adapters_;

public:
  static constexpr Zet::Rows attributes{
      withFlags(AttributeFlags::entityName, Derived{"name", 130, &Entity::name}),
      Derived{"fullName", 141, &Entity::fullName},
      withFlags(AttributeFlags::entityParent,
                Alias{"parent", 138, &Entity::parent, &Entity::parentIs}),
      Derived{"parentAttrName", 139, &Entity::parentAttrName},
      DerivedCollection{"entity", 143, &Entity::entity},
  };
};

/// An entity that is constructed from a name.
class NamedEntity : public Entity {
public:
  Name name() const final { return name_; }
  void nameIsFromBackup(Name const& name) final { name_ = name; }

  static constexpr Key nameArgument{"name", 130, &Entity::name};

protected:
  explicit NamedEntity(Name name) : name_(std::move(name)) {}

private:
  Name name_;
};

} // namespace Zet
