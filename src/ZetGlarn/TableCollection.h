// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Kresk/Writer.h>
#include <Zet/Attributes.h>
#include <Zet/Exception.h>
#include <ZetGlarn/ZetGlarnMap.h>

#include <string>

namespace ZetGlarn {

/// The process-wide event counters of a collection: "groupIs", "groupDel" and "groupNotify" for
/// one named "group".
struct EventCounters {
  EventCounters() = default;
  explicit EventCounters(std::string const& collection)
      : sets(Kresk::writer().counter(collection + "Is")),
        deletions(Kresk::writer().counter(collection + "Del")),
        notifications(Kresk::writer().counter(collection + "Notify")) {}

  std::uint64_t* sets = nullptr;
  std::uint64_t* deletions = nullptr;
  std::uint64_t* notifications = nullptr;
};

/// Whether a record is its fields alone. Its bytes are the file format, and a gap would hold
/// whatever the compiler left there. A key that is a plain value, such as an interface identifier,
/// has no fields to add up.
template <class T>
concept Gapless = !requires { T::storedBytes(); } || sizeof(T) == T::storedBytes();

/// What an entity holds for each of its tables.
template <class Record>
struct Table {
  static_assert(Gapless<Record> && Gapless<typename ZetGlarnMap<Record>::Key>,
                "a record and its key must have no gap between their fields");

  ZetGlarnMap<Record> map;
  EventCounters events;
};

/// The row of a collection that lies in a table.
///
/// A mutator counts, then changes the table, then tells the reactors. If the table raises, the
/// count stays and nobody is told. Unlike a value in the model, a record is announced even if it
/// equals the one that it replaces. Keys are copied first: the caller's may lie in the table.
template <class Owner, class Record, class Typed, class Parameter>
struct TableCollection : Zet::Stored<Owner, Table<Record>, Typed, Parameter> {
  using Map = ZetGlarnMap<Record>;
  using KeyType = typename Map::Key;
  using ValueType = Record;

  static constexpr char const* keyAttribute = "key";

  constexpr TableCollection(char const* name, Zet::AttributeId id, Table<Record> Owner::* field,
                            std::uint64_t (*maxSize)(), void (Typed::*onKey)(Parameter),
                            void (Typed::*onReady)())
      : TableCollection::Stored{{name, id, Zet::AttributeFlags::valueCollection}, field, onKey},
        maxSize(maxSize),
        onReady(onReady) {}

  void bind(Owner& owner) const {
    (owner.*this->field).events = EventCounters(this->name);
    map(owner).entity(
        this->name, &owner, [this, &owner](KeyType const& key) { notify(owner, key); },
        [this, &owner] { notifyCollection(owner); });
  }

  Map& map(Owner& owner) const { return (owner.*this->field).map; }
  Map const& members(Owner const& owner) const { return (owner.*this->field).map; }
  Record get(Owner const& owner, KeyType const& key) const { return members(owner)[key]; }

  /// As `set`, but neither counted nor announced in this process.
  void create(Owner& owner, Record const& record) const { map(owner).safeWrite(record); }

  void set(Owner& owner, Record const& record) const {
    ++*events(owner).sets;
    KeyType const key = record.key();
    create(owner, record);
    notify(owner, key);
  }

  /// Publishes the record that the map's `directWrite` or `directUpdate` handed out.
  void commit(Owner& owner, Record const* record) const {
    ++*events(owner).sets;
    if (!record)
      Orvo::raise<Zet::RangeException>("null record to commit to {}", this->name);
    KeyType const key = record->key();
    map(owner).directCommit();
    notify(owner, key);
  }

  /// Returns what was removed, or the default record.
  Record remove(Owner& owner, KeyType key) const {
    ++*events(owner).deletions;
    if (!map(owner).safeRemove(key))
      return {};
    // Copied now, since a handler may remove another record or release the owner.
    Record const removed = map(owner).removedValue();
    notify(owner, key);
    return removed;
  }

  /// Counts once for itself, and once more as the removal of the key.
  Record remove(Owner& owner, typename Map::IteratorConst const& position) const {
    ++*events(owner).deletions;
    return position ? remove(owner, position.key()) : Record();
  }

  /// A handler that raises stops nothing: the first exception reaches the caller at the end.
  void removeAll(Owner& owner) const {
    Zet::Ptr<Owner> const held(&owner);
    Zet::FirstException first;
    for (auto position = members(owner).begin(); position; ++position) {
      try {
        remove(owner, position);
      } catch (...) {
        first.keep();
      }
    }
    first.rethrow();
  }

  void notify(Owner const& owner, KeyType const& key) const {
    ++*events(owner).notifications;
    TableCollection::Stored::notify(owner, key);
  }

  void notifyCollection(Owner const& owner) const { Zet::notifyHandler(owner, onReady); }

  std::uint64_t (*maxSize)();
  void (Typed::*onReady)();

private:
  EventCounters const& events(Owner const& owner) const { return (owner.*this->field).events; }
};

} // namespace ZetGlarn
