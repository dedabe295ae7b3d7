// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <L3/VrfName.h>
#include <Zet/Object.h>
#include <ZetGlarn/CollectionControl.h>
#include <ZetGlarn/MountInfo.h>
#include <ZetGlarn/TableCollection.h>

#include <tuple>

namespace ZetGlarn {

/// The part of `TableEntity` that is the same for every type.
class MountableEntity : public Zet::NamedEntity {
protected:
  using NamedEntity::NamedEntity;

  /// Takes a parent that makes `path` this entity's full name. The path ends in the entity's name,
  /// which is refused unless it can be the name of a directory.
  void mountPathIs(Zet::String const& path);

  /// Opens one of the tables that `info` lists.
  static void mountTable(Glarn::ControlBase& map, char const* name, MountInfo const& info);

private:
  /// Held here because an entity does not keep its parent alive.
  Zet::Ptr<Zet::Entity> mountPoint_;
};

/// The base of an entity whose collections are tables, each a `TableCollection` row.
///
/// Until it is mounted the entity works on tables in its own memory, and what they hold is lost
/// when it gets a parent. It can have a parent only once: as an orphan it is empty and read-only.
template <class Self>
class TableEntity : public Zet::Object<Self, MountableEntity> {
public:
  /// The tables and their sizes.
  static MountInfo tableInfo(ZetGlarnType mode) {
    MountInfo info(mode);
    forEachTable([&](auto const& table) {
      info.collectionInfoIs({table.name, static_cast<std::uint32_t>(table.maxSize())});
    });
    return info;
  }

protected:
  using TableEntity::Object::Object;

  /// Of a table's two controls, the one that reflection offers, since a caller by name may use any.
  static constexpr auto changingControl(CollectionControl (Self::*control)()) { return control; }

  /// For the constructor of `Self`, once its tables exist.
  void bindTables() {
    forEachTable([&](auto const& table) { table.bind(this->self()); });
  }

  template <Zet::AttributeName name>
  void commit(auto const* record) {
    this->template row<name>().commit(this->self(), record);
  }

  template <Zet::AttributeName name>
  void notifyCollection() {
    this->template row<name>().notifyCollection(this->self());
  }

private:
  template <class Entity, class... PathArguments>
  friend Zet::Ptr<Entity> mount(ZetGlarnType mode, PathArguments const&... arguments);

  void handleParent(Zet::Ptr<Zet::Entity> const&) final {
    // A shadow that detaches reports its records as removed, and a reactor may release the entity.
    Zet::Ptr<Zet::Entity> const held(this);
    forEachTable([&](auto const& table) { table.map(this->self()).handleParent(); });
  }

  void mountTables(Zet::String const& path, MountInfo const& info) {
    this->mountPathIs(path);
    try {
      forEachTable(
          [&](auto const& table) { this->mountTable(table.map(this->self()), table.name, info); });
    } catch (...) {
      if (info.type() == writer)
        removeEmptyTables();
      throw;
    }
  }

  /// A table with records in it comes from an earlier publisher, and stays.
  void removeEmptyTables() {
    forEachTable([&](auto const& table) {
      if (auto& map = table.map(this->self()); map.initialized() && map.empty())
        map.cleanupAndDetach();
    });
  }

  static void forEachTable(auto const& visit) {
    auto const visitIfTable = [&](auto const& row) {
      if constexpr (requires { row.maxSize; })
        visit(row);
    };
    Zet::forEachRow(Self::attributes, visitIfTable);
  }
};

/// A new entity, named after the VRF, with all its tables open in the given mode. The arguments
/// are those of the entity's `mountPath`, and end with the VRF:
///
///     auto status = ZetGlarn::mount<Status>(ZetGlarn::reader, dynamicGroup, "default");
///
/// The reader modes need no publisher: their tables are empty until one appears, and follow it
/// through restarts while the event loop runs. A shadow has copied what was already published when
/// this returns. Releasing the entity unmounts it; a writer's files stay for the next writer.
///
/// Raises `Orvo::InvalidInitializeException` for a VRF name that is empty, "." or "..", or holds a
/// slash or a control character (NUL included). After any failure nothing is left mounted.
template <class Entity, class... PathArguments>
Zet::Ptr<Entity> mount(ZetGlarnType mode, PathArguments const&... arguments) {
  L3::VrfName const vrfName(std::get<sizeof...(arguments) - 1>(std::tie(arguments...)));
  Zet::Ptr<Entity> entity = Zet::allocate<Entity>(vrfName.stringValue());
  entity->mountTables(Entity::mountPath(arguments...), Entity::tableInfo(mode));
  return entity;
}

} // namespace ZetGlarn
