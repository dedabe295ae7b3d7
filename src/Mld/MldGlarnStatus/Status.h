// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Mld/MldGlarnStatus/MembershipRecords.h>
#include <Mld/MldStatus/GroupType.h>
#include <ZetGlarn/TableEntity.h>

extern template class Glarn::GlarnMap<
    Routing::Mld::Glarn::GroupKey, ZetGlarn::ZetGlarnMapValueWrapper<Routing::Mld::Glarn::Group>>;
extern template class Glarn::GlarnMap<
    Routing::Mld::Glarn::SourceKey, ZetGlarn::ZetGlarnMapValueWrapper<Routing::Mld::Glarn::Source>>;

namespace Routing::Mld::Glarn {

/// The static or the dynamic groups of one VRF and their sources, in shared memory. One process
/// mounts it as writer and publishes; others mount it to read (see `ZetGlarn::mount`).
///
/// The two tables are independent: a reader may see a source before its group, or after the group
/// has gone. `ZetGlarn::TableCollection` tells what the mutators do.
class Status final : public ZetGlarn::TableEntity<Status> {
public:
  using GroupMap = ZetGlarn::ZetGlarnMap<Group>;
  using SourceMap = ZetGlarn::ZetGlarnMap<Source>;

  /// A handler with a key hears that its record was written or removed; an immediate one, that a
  /// table which was set up asynchronously has become ready.
  class NotifieeConst : public Zet::Reactor<Status> {
  public:
    virtual void onGroup(GroupKey const& /*key*/) {}
    virtual void onGroupzetImmediate() {}
    virtual void onGroup() {}
    virtual void onSource(SourceKey const& /*key*/) {}
    virtual void onSourcezetImmediate() {}
    virtual void onSource() {}
  };

  explicit Status(Zet::Name name);

  Zet::Name vrfName() const { return name(); }

  /// The scale for which the tables are sized: groups on each interface, sources in each group.
  static constexpr std::uint64_t numIntfs() { return 16; }
  static constexpr std::uint64_t numGroups() { return 16'000; }
  static constexpr std::uint64_t numSources() { return 8; }
  static constexpr std::uint64_t groupTableSize() { return numIntfs() * numGroups(); }
  static constexpr std::uint64_t sourceTableSize() { return groupTableSize() * numSources(); }

  GroupMap const& group() const { return group_.map; }
  GroupMap& group() { return group_.map; }
  Group group(GroupKey const& key) const { return group_.map[key]; }
  void groupIs(Group const& record) { set<"group">(record); }
  void newGroup(Group const& record) { create<"group">(record); }
  void groupCommit(Group const* record) { commit<"group">(record); }
  Group groupDel(GroupKey const& key) { return remove<"group">(key); }
  Group groupDel(GroupMap::IteratorConst const& at) { return remove<"group">(at); }
  void groupDelAll() { removeAll<"group">(); }
  void groupNotify(GroupKey const& key) { notify<"group">(key); }
  void groupNotifyCollection() { notifyCollection<"group">(); }
  ZetGlarn::CollectionControl groupControl() { return {*this, group_.map}; }
  ZetGlarn::CollectionControlConst groupControl() const { return {*this, group_.map}; }

  SourceMap const& source() const { return source_.map; }
  SourceMap& source() { return source_.map; }
  Source source(SourceKey const& key) const { return source_.map[key]; }
  void sourceIs(Source const& record) { set<"source">(record); }
  void newSource(Source const& record) { create<"source">(record); }
  void sourceCommit(Source const* record) { commit<"source">(record); }
  Source sourceDel(SourceKey const& key) { return remove<"source">(key); }
  Source sourceDel(SourceMap::IteratorConst const& at) { return remove<"source">(at); }
  void sourceDelAll() { removeAll<"source">(); }
  void sourceNotify(SourceKey const& key) { notify<"source">(key); }
  void sourceNotifyCollection() { notifyCollection<"source">(); }
  ZetGlarn::CollectionControl sourceControl() { return {*this, source_.map}; }
  ZetGlarn::CollectionControlConst sourceControl() const { return {*this, source_.map}; }

  /// Raise `Orvo::InvalidInitializeException` for a group type other than the two.
  static Zet::String mountPathBase(GroupType groupType);
  static Zet::String mountPath(GroupType groupType, L3::VrfName const& vrfName);

private:
  ZetGlarn::Table<Group> group_;
  ZetGlarn::Table<Source> source_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Derived{"vrfName", 258, &Status::vrfName},
      Zet::Constant{"numIntfs", 259, &Status::numIntfs},
      Zet::Constant{"numGroups", 260, &Status::numGroups},
      Zet::Constant{"numSources", 261, &Status::numSources},
      Zet::Constant{"groupTableSize", 262, &Status::groupTableSize},
      Zet::Constant{"sourceTableSize", 263, &Status::sourceTableSize},
      ZetGlarn::TableCollection{"group", 264, &Status::group_, &Status::groupTableSize,
                                &NotifieeConst::onGroup, &NotifieeConst::onGroupzetImmediate},
      Zet::Operation{"groupControl", 265, changingControl(&Status::groupControl)},
      ZetGlarn::TableCollection{"source", 266, &Status::source_, &Status::sourceTableSize,
                                &NotifieeConst::onSource, &NotifieeConst::onSourcezetImmediate},
      Zet::Operation{"sourceControl", 267, changingControl(&Status::sourceControl)},
      Zet::Operation{"mountPathBase", 268, &Status::mountPathBase, {"groupType"}},
      Zet::Operation{"mountPath", 269, &Status::mountPath, {"groupType", "vrfName"}},
      Zet::Operation{"tableInfo", 270, &Status::tableInfo, {"mode"}},
  };
};

Zet::Ptr<Status> statusFactory(Zet::Name const& name);

} // namespace Routing::Mld::Glarn
