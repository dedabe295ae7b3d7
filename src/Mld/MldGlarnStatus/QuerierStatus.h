// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Mld/MldGlarnStatus/StatisticsRecords.h>
#include <ZetGlarn/TableEntity.h>

// Publishes, for one VRF, two tables in shared memory that are both keyed by interface id: one of
// querier state, one of packet counts. A writer puts whole records in through the `Is` and `new`
// methods or edits them through the mutable map, and reactors are told by interface or for a
// collection as a whole. The tables are independent, so an interface may appear in one and not in
// the other, and changes to the two are separate steps. The extern declarations keep files that
// include this header from instantiating the large map templates again.
extern template class Glarn::GlarnMap<
    Bexa::IntfId, ZetGlarn::ZetGlarnMapValueWrapper<Routing::Mld::Glarn::QuerierStatisticsRecord>>;
// The packet counts have a map type of their own, so this one too needs its single explicit
// instantiation in a source file.
extern template class Glarn::GlarnMap<
    Bexa::IntfId, ZetGlarn::ZetGlarnMapValueWrapper<Routing::Mld::Glarn::PacketStatisticsRecord>>;

namespace Routing::Mld::Glarn {

/// The querier state and the packet counts of each interface of one VRF, in shared memory. It is
/// mounted, written and observed just as `Status` is.
class QuerierStatus final : public ZetGlarn::TableEntity<QuerierStatus> {
public:
  using QuerierStatisticsRecordMap = ZetGlarn::ZetGlarnMap<QuerierStatisticsRecord>;
  using PacketStatisticsRecordMap = ZetGlarn::ZetGlarnMap<PacketStatisticsRecord>;

  // Each table has its own set of three callbacks, so a reactor can follow querier state without
  // handling the packet counts. The keyed ones carry just the interface id, and the handler
  // fetches the record itself.
  class NotifieeConst : public Zet::Reactor<QuerierStatus> {
  public:
    virtual void onQuerierStatisticsRecord(Bexa::IntfId /*intfId*/) {}
    virtual void onQuerierStatisticsRecordzetImmediate() {}
    virtual void onQuerierStatisticsRecord() {}
    virtual void onPacketStatisticsRecord(Bexa::IntfId /*intfId*/) {}
    virtual void onPacketStatisticsRecordzetImmediate() {}
    virtual void onPacketStatisticsRecord() {}
  };

  explicit QuerierStatus(Zet::Name name);

  // The object's name doubles as the VRF name, so it has to be created under the name of the VRF
  // whose tables it carries.
  Zet::Name vrfName() const { return name(); }

  /// The scale for which the tables are sized. They grow beyond it.
  static constexpr std::uint64_t numIntfs() { return 16; }

  QuerierStatisticsRecordMap const& querierStatisticsRecord() const {
    return querierStatisticsRecord_.map;
  }
  // Chosen on any non-const object, even for a mere read. Code that only reads should hold a const
  // reference, and so get the const map.
  QuerierStatisticsRecordMap& querierStatisticsRecord() { return querierStatisticsRecord_.map; }
  // Returns a copy, a snapshot that later writes to the table do not alter. Changing the copy has
  // no effect on the table until it is written back with `querierStatisticsRecordIs`.
  QuerierStatisticsRecord querierStatisticsRecord(Bexa::IntfId intfId) const {
    return querierStatisticsRecord_.map[intfId];
  }
  // Needs no separate interface argument, because the record carries its own key. It replaces the
  // record as a whole, so start from the current one if only some fields are to change.
  void querierStatisticsRecordIs(QuerierStatisticsRecord const& record) {
    set<"querierStatisticsRecord">(record);
  }
  void newQuerierStatisticsRecord(QuerierStatisticsRecord const& record) {
    create<"querierStatisticsRecord">(record);
  }
  // Takes the address of a record rather than a copy, which suits one that was edited where it
  // lies in the table.
  void querierStatisticsRecordCommit(QuerierStatisticsRecord const* record) {
    commit<"querierStatisticsRecord">(record);
  }
  QuerierStatisticsRecord querierStatisticsRecordDel(Bexa::IntfId intfId) {
    return remove<"querierStatisticsRecord">(intfId);
  }
  // Takes a const iterator, so a walk over either form of the map can supply the position.
  QuerierStatisticsRecord
  querierStatisticsRecordDel(QuerierStatisticsRecordMap::IteratorConst const& at) {
    return remove<"querierStatisticsRecord">(at);
  }
  void querierStatisticsRecordDelAll() { removeAll<"querierStatisticsRecord">(); }
  void querierStatisticsRecordNotify(Bexa::IntfId intfId) {
    notify<"querierStatisticsRecord">(intfId);
  }
  // Names no interface, unlike the keyed form above, and so concerns the table as a whole.
  void querierStatisticsRecordNotifyCollection() { notifyCollection<"querierStatisticsRecord">(); }
  // Built afresh from this object and its map at each call, and not stored. The const overload
  // gives a `CollectionControlConst` instead, so constness decides which kind a caller gets.
  ZetGlarn::CollectionControl querierStatisticsRecordControl() {
    return {*this, querierStatisticsRecord_.map};
  }
  ZetGlarn::CollectionControlConst querierStatisticsRecordControl() const {
    return {*this, querierStatisticsRecord_.map};
  }

  PacketStatisticsRecordMap const& packetStatisticsRecord() const {
    return packetStatisticsRecord_.map;
  }
  PacketStatisticsRecordMap& packetStatisticsRecord() { return packetStatisticsRecord_.map; }
  // Also a copy. Two counters read from one result belong to the same fetch, whereas two calls may
  // see the table at different moments.
  PacketStatisticsRecord packetStatisticsRecord(Bexa::IntfId intfId) const {
    return packetStatisticsRecord_.map[intfId];
  }
  // Writes the packet counts alone. If the querier record of the same interface changes too, that
  // is a second call, and a reader may see one before the other.
  void packetStatisticsRecordIs(PacketStatisticsRecord const& record) {
    set<"packetStatisticsRecord">(record);
  }
  void newPacketStatisticsRecord(PacketStatisticsRecord const& record) {
    create<"packetStatisticsRecord">(record);
  }
  void packetStatisticsRecordCommit(PacketStatisticsRecord const* record) {
    commit<"packetStatisticsRecord">(record);
  }
  // Leaves the querier record of the interface in place. When an interface goes away, both tables
  // need a removal.
  PacketStatisticsRecord packetStatisticsRecordDel(Bexa::IntfId intfId) {
    return remove<"packetStatisticsRecord">(intfId);
  }
  PacketStatisticsRecord
  packetStatisticsRecordDel(PacketStatisticsRecordMap::IteratorConst const& at) {
    return remove<"packetStatisticsRecord">(at);
  }
  void packetStatisticsRecordDelAll() { removeAll<"packetStatisticsRecord">(); }
  void packetStatisticsRecordNotify(Bexa::IntfId intfId) {
    notify<"packetStatisticsRecord">(intfId);
  }
  void packetStatisticsRecordNotifyCollection() { notifyCollection<"packetStatisticsRecord">(); }
  ZetGlarn::CollectionControl packetStatisticsRecordControl() {
    return {*this, packetStatisticsRecord_.map};
  }
  ZetGlarn::CollectionControlConst packetStatisticsRecordControl() const {
    return {*this, packetStatisticsRecord_.map};
  }

  // Static, so the path can be worked out from the VRF name before any `QuerierStatus` exists.
  static Zet::String mountPath(L3::VrfName const& vrfName);

private:
  // `Table` wraps the map, and the accessors hand out its `map` member. The constructor binds both
  // tables, so a third one would need a row below as well.
  ZetGlarn::Table<QuerierStatisticsRecord> querierStatisticsRecord_;
  ZetGlarn::Table<PacketStatisticsRecord> packetStatisticsRecord_;

public:
  static Zet::ZetType const _zetType;
  // Both tables take their scale from `numIntfs`, so changing the 16 affects both. Each control
  // method has two overloads, which makes its bare address ambiguous, and `changingControl`
  // settles on one of them.
  static constexpr Zet::Rows attributes{
      Zet::Derived{"vrfName", 258, &QuerierStatus::vrfName},
      Zet::Constant{"numIntfs", 259, &QuerierStatus::numIntfs},
      ZetGlarn::TableCollection{"querierStatisticsRecord", 260,
                                &QuerierStatus::querierStatisticsRecord_, &QuerierStatus::numIntfs,
                                &NotifieeConst::onQuerierStatisticsRecord,
                                &NotifieeConst::onQuerierStatisticsRecordzetImmediate},
      Zet::Operation{"querierStatisticsRecordControl", 261,
                     changingControl(&QuerierStatus::querierStatisticsRecordControl)},
      ZetGlarn::TableCollection{"packetStatisticsRecord", 262,
                                &QuerierStatus::packetStatisticsRecord_, &QuerierStatus::numIntfs,
                                &NotifieeConst::onPacketStatisticsRecord,
                                &NotifieeConst::onPacketStatisticsRecordzetImmediate},
      Zet::Operation{"packetStatisticsRecordControl", 263,
                     changingControl(&QuerierStatus::packetStatisticsRecordControl)},
      Zet::Operation{"mountPath", 264, &QuerierStatus::mountPath, {"vrfName"}},
      Zet::Operation{"tableInfo", 265, &QuerierStatus::tableInfo, {"mode"}},
  };
};

// The name given here becomes the result of `vrfName()`, so pass the name of the VRF and not a
// mount path.
Zet::Ptr<QuerierStatus> querierStatusFactory(Zet::Name const& name);

} // namespace Routing::Mld::Glarn
