// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Gmp/FilterMode.h>
#include <Mld/MldQuerier/MldVersion.h>
#include <ZetGlarn/RecordBase.h>

#include <cstdint>

namespace Routing::Mld::Glarn {

using Orvo::operator<<;

/// A multicast group on an interface.
class GroupKey : public ZetGlarn::RecordBase<GroupKey> {
public:
  // Lets a key exist before its values are known, as the default constructor of `Group` needs for
  // its `key_`.
  GroupKey() = default;
  GroupKey(Bexa::IntfId intfId, Bexa::Ip6Addr const& groupAddr)
      : intfId_(intfId), groupAddr_(groupAddr) {}
  // Reads a key from text. `at` is a mutable reference, so the caller's own position can move as
  // the text is read.
  GroupKey(TextIterator& at, TextIterator const& end);

  Bexa::IntfId intfId() const { return intfId_; }
  Bexa::Ip6Addr const& groupAddr() const { return groupAddr_; }

  /// The short form for people.
  Zet::String pretty() const;
  // Combines the parts by exclusive or: part hashes 5 and 12 give 9. Equal keys give equal hashes,
  // but different keys may share one, so a match still needs a comparison of the keys.
  std::uint32_t hash() const { return intfId_.hash() ^ groupAddr_.hash(); }

  // Orders keys by comparing their values as a whole. An operator written out like this does not
  // bring `==` with it, as a defaulted one would.
  friend std::strong_ordering operator<=>(GroupKey const& a, GroupKey const& b) {
    return values(a) <=> values(b);
  }

private:
  friend struct RecordLayouts;

  // Keys lie in shared memory as part of their records, so the order and types of these members
  // are a layout that the processes using it must agree on.
  Bexa::IntfId intfId_;
  Bexa::Ip6Addr groupAddr_;

public:
  static Zet::ZetType const _zetType;
  // Interface and group are the stored key parts. `pretty` and `hash` are computed from them on
  // demand and take no room in the record.
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 2, &GroupKey::intfId_},
      Zet::Key{"groupAddr", 3, &GroupKey::groupAddr_},
      Zet::Derived{"pretty", 4, &GroupKey::pretty},
      Zet::Derived{"hash", 5, &GroupKey::hash},
  };
};

/// One source of a multicast group on an interface.
class SourceKey : public ZetGlarn::RecordBase<SourceKey> {
public:
  SourceKey() = default;
  // Two addresses of the same type stand side by side, so the compiler cannot notice a swap: the
  // group comes first, then the source.
  SourceKey(Bexa::IntfId intfId, Bexa::Ip6Addr const& groupAddr, Bexa::Ip6Addr const& sourceAddr)
      : intfId_(intfId), groupAddr_(groupAddr), sourceAddr_(sourceAddr) {}
  SourceKey(TextIterator& at, TextIterator const& end);

  Bexa::IntfId intfId() const { return intfId_; }
  Bexa::Ip6Addr const& groupAddr() const { return groupAddr_; }
  Bexa::Ip6Addr const& sourceAddr() const { return sourceAddr_; }

  /// The short form for people.
  Zet::String pretty() const;
  // With part hashes 5, 12 and 10 the result is 3. Exclusive or ignores order, so exchanging group
  // and source gives the same hash, and only comparing the keys tells the two apart.
  std::uint32_t hash() const { return intfId_.hash() ^ groupAddr_.hash() ^ sourceAddr_.hash(); }

  friend std::strong_ordering operator<=>(SourceKey const& a, SourceKey const& b) {
    return values(a) <=> values(b);
  }

private:
  // Gives `RecordLayouts` direct access to the private members, so a change to them has to be
  // matched there.
  friend struct RecordLayouts;

  Bexa::IntfId intfId_;
  Bexa::Ip6Addr groupAddr_;
  Bexa::Ip6Addr sourceAddr_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"intfId", 2, &SourceKey::intfId_},
      Zet::Key{"groupAddr", 3, &SourceKey::groupAddr_},
      Zet::Key{"sourceAddr", 4, &SourceKey::sourceAddr_},
      Zet::Derived{"pretty", 5, &SourceKey::pretty},
      Zet::Derived{"hash", 6, &SourceKey::hash},
  };
};

/// The listeners' state for one group. Times are on the framework's clock, and 0.0 means unset.
class Group : public ZetGlarn::RecordBase<Group> {
public:
  Group() = default;
  // Sets only the key. The other fields keep their defaults until the setters fill them, and there
  // is no setter for the key, so a record stays with its group.
  explicit Group(GroupKey const& key) : key_(key) {}
  Group(TextIterator& at, TextIterator const& end);

  GroupKey const& key() const { return key_; }

  Gmp::Glarn::FilterMode filterMode() const { return filterMode_; }
  // Like the other setters of the record, a plain assignment that notifies nobody. A changed
  // record reaches observers through the object that owns the table.
  void filterModeIs(Gmp::Glarn::FilterMode value) { filterMode_ = value; }
  double creationTime() const { return creationTime_; }
  void creationTimeIs(double value) { creationTime_ = value; }
  double expiryTime() const { return expiryTime_; }
  // Takes an absolute time, not a duration, so the remaining life is this value minus the current
  // time on the same clock.
  void expiryTimeIs(double value) { expiryTime_ = value; }
  Bexa::Ip6Addr const& lastReporter() const { return lastReporter_; }
  void lastReporterIs(Bexa::Ip6Addr const& value) { lastReporter_ = value; }
  /// The oldest version that a listener of the group speaks.
  MldVersion compatibilityVersion() const { return compatibilityVersion_; }
  void compatibilityVersionIs(MldVersion value) { compatibilityVersion_ = value; }

private:
  friend struct RecordLayouts;

  GroupKey key_;
  // The braces give a defined starting value. Without them an enum member of a default-constructed
  // record would be indeterminate.
  Gmp::Glarn::FilterMode filterMode_{};
  // Stored as `PackedDouble`, though the accessors take and return a plain double, so callers do
  // not deal with the stored form.
  ZetGlarn::PackedDouble creationTime_;
  ZetGlarn::PackedDouble expiryTime_;
  Bexa::Ip6Addr lastReporter_;
  MldVersion compatibilityVersion_{};

public:
  static Zet::ZetType const _zetType;
  // The whole `GroupKey` is one key row, and the remaining rows are ordinary fields. A new member
  // needs a row of its own here to be described.
  static constexpr Zet::Rows attributes{
      Zet::Key{"key", 2, &Group::key_},
      ZetGlarn::Field{"filterMode", 3, &Group::filterMode_},
      ZetGlarn::Field{"creationTime", 4, &Group::creationTime_},
      ZetGlarn::Field{"expiryTime", 5, &Group::expiryTime_},
      ZetGlarn::Field{"lastReporter", 6, &Group::lastReporter_},
      ZetGlarn::Field{"compatibilityVersion", 7, &Group::compatibilityVersion_},
  };
};

/// The listeners' state for one source of a group.
class Source : public ZetGlarn::RecordBase<Source> {
public:
  Source() = default;
  // The key already holds interface, group and source, so a `Source` can be placed without its
  // `Group` record. Nothing here checks that such a group exists.
  explicit Source(SourceKey const& key) : key_(key) {}
  Source(TextIterator& at, TextIterator const& end);

  SourceKey const& key() const { return key_; }

  Gmp::Glarn::FilterMode filterMode() const { return filterMode_; }
  // Kept for each source separately from the mode of its group; setting one does not touch the
  // other.
  void filterModeIs(Gmp::Glarn::FilterMode value) { filterMode_ = value; }
  double creationTime() const { return creationTime_; }
  void creationTimeIs(double value) { creationTime_ = value; }
  double expiryTime() const { return expiryTime_; }
  void expiryTimeIs(double value) { expiryTime_ = value; }

private:
  friend struct RecordLayouts;

  // Repeats interface and group in each source record, which lets sources live in one flat table
  // instead of one nested under each group.
  SourceKey key_;
  Gmp::Glarn::FilterMode filterMode_{};
  ZetGlarn::PackedDouble creationTime_;
  ZetGlarn::PackedDouble expiryTime_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"key", 2, &Source::key_},
      ZetGlarn::Field{"filterMode", 3, &Source::filterMode_},
      ZetGlarn::Field{"creationTime", 4, &Source::creationTime_},
      ZetGlarn::Field{"expiryTime", 5, &Source::expiryTime_},
  };
};

} // namespace Routing::Mld::Glarn
