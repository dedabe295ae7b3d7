// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/Entity.h>

#include <string_view>

namespace Zet {

/// Owns root entities by name, and is their parent. `entity()` lists them.
class Dir final : public NamedEntity {
public:
  explicit Dir(Name name) : NamedEntity(std::move(name)) {}

  using Entity::entity;
  Ptr<Entity> entity(Name const& name) const { return entries_[name]; }

  /// The entry of this name, made by the registered type's `newEntityForDir` if there is none.
  /// Raises the name-in-use exception if the entry is of another type.
  Ptr<Entity> entityIs(std::string_view typeName, Name const& name);

  /// Returns the entry, now an orphan, or null.
  Ptr<Entity> entityDel(Name const& name);

private:
  RbTreeMap<Name, Ptr<Entity>> entries_;
};

} // namespace Zet
