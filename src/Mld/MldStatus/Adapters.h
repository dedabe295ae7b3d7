// SPDX-License-Identifier: Apache-2.0
#pragma once

// The attribute-log adapters of the clear status. These are only names: an attribute replicates
// because it is in its type's table, and a host needs none of them to share or mount a tree.

#include <L3/AttrLog.h>
#include <Mld/AdapterNames.h>
#include <Mld/MldStatus.h>
#include <Zet/NboAttrLog/Adapter.h>

namespace Routing::Mld {

// Gives the generic attribute-log adapter one named member per attribute and operation, each
// forwarding to a template selected by the attribute's string. The strings have to match the names
// in the `attributes` table of the type.
class VrfClearStatus::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<VrfClearStatus> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    // One dirty bit for each of the two plain values, set or cleared by `on`.
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      void zetIsLastMembershipClearTimeDirtyIs(bool on) { bitIs<"lastMembershipClearTime">(on); }
      void zetIsLastStatsClearTimeDirtyIs(bool on) { bitIs<"lastStatsClearTime">(on); }
    };
  };

  void onLastMembershipClearTime() { on<"lastMembershipClearTime">(); }
  void onLastStatsClearTime() { on<"lastStatsClearTime">(); }
};
// Takes the address of each forwarding member, so renaming or dropping one breaks the build here
// and not in some distant user of the name.
static_assert(
    namesEveryAttribute<
        VrfClearStatus,
        &VrfClearStatus::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsLastMembershipClearTimeDirtyIs,
        &VrfClearStatus::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsLastStatsClearTimeDirtyIs,
        &VrfClearStatus::ZetNboAttrLogSa::onLastMembershipClearTime,
        &VrfClearStatus::ZetNboAttrLogSa::onLastStatsClearTime>);

// The keyed counterpart of the adapter above: its one attribute is a collection, so changes are
// tracked by VRF name and the children get adapters of their own.
class ClearStatusByVrf::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<ClearStatusByVrf> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    // A single bit for the collection as a whole; which keys are dirty is kept apart, through
    // `keyIs` and `keyDel` below.
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      void zetClearStatusHasSyncedIs(bool on) { bitIs<"clearStatus">(on); }
    };
    void zetIsClearStatusDirtyIs(L3::VrfName const& key, bool on) { keyIs<"clearStatus">(key, on); }
    bool zetIsClearStatusDirtyDel(L3::VrfName const& key) { return keyDel<"clearStatus">(key); }
  };

  void onClearStatus(L3::VrfName const& key) { on<"clearStatus">(key); }
  // The form for one key takes the same path as a change callback, while the `Coll` form
  // serializes by attribute and reports a bool.
  void zetHandleClearStatusSerializeSing(L3::VrfName const& key) { onClearStatus(key); }
  bool zetHandleClearStatusSerializeColl() { return serialize<"clearStatus">(); }

  auto clearStatusNboAttrLogAdapterIs(Zet::Zet_BitSet flags,
                                      Zet::Ptr<VrfClearStatus> const& child) {
    return adapterIs<"clearStatus">(flags, child);
  }
  // Needs just the child, whereas `adapterIs` is also told the attribute and the flags.
  auto clearStatusNboAttrLogAdapterDel(Zet::Ptr<VrfClearStatus> const& child) {
    return adapterDel(child);
  }
  // Static and on a const child, so it can be called without an adapter of the parent.
  static auto clearStatusNboAttrLogAdapter(Zet::Ptr<VrfClearStatus const> const& child) {
    return unindexed(child);
  }
};
static_assert(
    namesEveryAttribute<
        ClearStatusByVrf,
        &ClearStatusByVrf::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetClearStatusHasSyncedIs,
        &ClearStatusByVrf::ZetNboAttrLogSa::FlowOut::zetIsClearStatusDirtyIs,
        &ClearStatusByVrf::ZetNboAttrLogSa::FlowOut::zetIsClearStatusDirtyDel,
        &ClearStatusByVrf::ZetNboAttrLogSa::onClearStatus,
        &ClearStatusByVrf::ZetNboAttrLogSa::zetHandleClearStatusSerializeSing,
        &ClearStatusByVrf::ZetNboAttrLogSa::zetHandleClearStatusSerializeColl,
        &ClearStatusByVrf::ZetNboAttrLogSa::clearStatusNboAttrLogAdapterIs,
        &ClearStatusByVrf::ZetNboAttrLogSa::clearStatusNboAttrLogAdapterDel,
        &ClearStatusByVrf::ZetNboAttrLogSa::clearStatusNboAttrLogAdapter>);

} // namespace Routing::Mld
