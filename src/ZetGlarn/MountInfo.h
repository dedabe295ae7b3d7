// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/Enum.h>
#include <Zet/String.h>

#include <cstdint>
#include <vector>

namespace ZetGlarn {

/// The part that a process plays in a table that it mounts.
enum ZetGlarnType : std::uint32_t {
  writer = 0,    ///< Publishes the table. There is one at a time.
  shadow = 1,    ///< Keeps a copy, and hears each change.
  reader = 2,    ///< Reads the writer's files in place, and hears nothing.
  keyshadow = 3, ///< Hears each change, but copies only the keys.
};

constexpr auto zetEnumerators(ZetGlarnType) {
  return std::to_array<Zet::Enumerator>(
      {{"writer", writer}, {"shadow", shadow}, {"reader", reader}, {"keyshadow", keyshadow}});
}

// NOLINTBEGIN(misc-unused-using-decls)
using Zet::operator<<;
using Zet::sequenceToValue;
using Zet::stringValue;
using Zet::valueToStrep;
// NOLINTEND(misc-unused-using-decls)

/// One table of an entity.
struct CollectionInfo {
  Zet::String name;
  std::uint32_t maxSize = 0;

  bool operator==(CollectionInfo const&) const = default;
};

/// How the tables of an entity are to be mounted.
class MountInfo {
public:
  MountInfo() = default;
  explicit MountInfo(ZetGlarnType type) : type_(type) {}

  ZetGlarnType type() const { return type_; }

  /// In the order in which they were added.
  std::vector<CollectionInfo> const& collectionInfo() const { return collectionInfo_; }
  /// The default for a name that is not listed.
  CollectionInfo collectionInfo(Zet::String const& name) const;
  /// Adds the entry, or replaces the one of its name.
  void collectionInfoIs(CollectionInfo const& info);

private:
  void newCollectionInfo(CollectionInfo const& info) { collectionInfo_.push_back(info); }

  ZetGlarnType type_ = writer;
  std::vector<CollectionInfo> collectionInfo_;
};

} // namespace ZetGlarn
