// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/Dir.h>
#include <Zet/GenericIf.h>

namespace Zet {

// Finds or makes a directory's entries and takes them out again. A new entry reaches `entries_`
// only after `parentIs` has succeeded, so an exception on the way leaves the name free.
Ptr<Entity> Dir::entityIs(std::string_view typeName, Name const& name) {
  ZetType const& type = typeNode(typeName);
  if (Ptr<Entity> existing = entity(name)) {
    if (existing->fwkType() != &type) {
      Orvo::raise<NameInUseException>("'{}' is a {}, not a {}", existing->fullName().view(),
                                      existing->fwkType()->name, type.name);
    }
    return existing;
  }
  if (!type.newEntityForDir)
    Orvo::raise<OpNotSupportedException>("{} cannot be the entry of a directory", type.name);
  Ptr<Entity> entry = type.newEntityForDir(name, this);
  entry->parentIs(this);
  entries_.assign(name, entry);
  return entry;
}

Ptr<Entity> Dir::entityDel(Name const& name) {
  // A name that is not there gives null, and `entry` holds the object once the map has let it go.
  Ptr<Entity> entry = entries_.erase(name).value_or(nullptr);
  orphan(entry);
  return entry;
}

} // namespace Zet
