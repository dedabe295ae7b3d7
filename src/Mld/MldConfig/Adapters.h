// SPDX-License-Identifier: Apache-2.0
#pragma once

// The attribute-log adapters of the configuration types. These are only names: an attribute
// replicates because it is in its type's table, and a host needs none of them to share or mount a
// tree.

#include <Bexa/AttrLog.h>
#include <L3/AttrLog.h>
#include <Mld/AdapterNames.h>
#include <Mld/MldConfig.h>
#include <Mld/MldQuerier/Adapters.h>
#include <Zet/NboAttrLog/Adapter.h>

namespace Routing::Mld {

// Adapter for a type whose one replicated attribute is a collection keyed by address. Each method
// only passes the attribute's name, as a template argument, to the shared base, so the behaviour
// lives in Adapter and the names live here. The class is nested in SourceByGroup but defined here,
// so code that needs only the configuration type need not include this header.
class SourceByGroup::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<SourceByGroup> {
public:
  using Adapter::Adapter;

  // Has the same name as the struct it extends, hence the qualified Adapter::FlowOut as its base.
  // FlowOutOf is the name through which the base's constructors are inherited.
  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    // Holds the setters that concern an attribute as a whole; those for single keys sit in the
    // enclosing FlowOut.
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      // For a collection the setter is named HasSynced, while single attributes such as enabled
      // use IsDirty. Both kinds end in the same bitIs call.
      void zetSourceAddrHasSyncedIs(bool on) { bitIs<"sourceAddr">(on); }
    };
    // Passing false here still goes through keyIs with the key; taking the key out is the separate
    // keyDel call below.
    void zetIsSourceAddrDirtyIs(Bexa::Ip6Addr const& key, bool on) { keyIs<"sourceAddr">(key, on); }
    bool zetIsSourceAddrDirtyDel(Bexa::Ip6Addr const& key) { return keyDel<"sourceAddr">(key); }
  };

  void onSourceAddr(Bexa::Ip6Addr const& key) { on<"sourceAddr">(key); }
  // Serializing one key takes the same path as a change to that key, so the two cannot come to
  // differ.
  void zetHandleSourceAddrSerializeSing(Bexa::Ip6Addr const& key) { onSourceAddr(key); }
  // Covers the whole collection instead of one key, and passes the base's result on unchanged.
  bool zetHandleSourceAddrSerializeColl() { return serialize<"sourceAddr">(); }
};
// Naming each method here makes a renamed or removed one a compile error, even if nothing else
// calls it. The check costs nothing at run time, and it has to follow the class because it needs
// the complete type.
static_assert(namesEveryAttribute<
              SourceByGroup,
              &SourceByGroup::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetSourceAddrHasSyncedIs,
              &SourceByGroup::ZetNboAttrLogSa::FlowOut::zetIsSourceAddrDirtyIs,
              &SourceByGroup::ZetNboAttrLogSa::FlowOut::zetIsSourceAddrDirtyDel,
              &SourceByGroup::ZetNboAttrLogSa::onSourceAddr,
              &SourceByGroup::ZetNboAttrLogSa::zetHandleSourceAddrSerializeSing,
              &SourceByGroup::ZetNboAttrLogSa::zetHandleSourceAddrSerializeColl>);

// Same pattern as SourceByGroup, but the elements of this collection are objects with attributes
// of their own. That is why three functions for child adapters are added at the end.
class StaticGroupConfig::ZetNboAttrLogSa final
    : public Zet::NboAttrLog::Adapter<StaticGroupConfig> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      // Concerns the collection as a whole; a change inside one SourceByGroup belongs to that
      // child's own adapter.
      void zetSourceByGroupHasSyncedIs(bool on) { bitIs<"sourceByGroup">(on); }
    };
    // The key is the one under which the child is stored in the collection, not an address inside
    // the child.
    void zetIsSourceByGroupDirtyIs(Bexa::Ip6Addr const& key, bool on) {
      keyIs<"sourceByGroup">(key, on);
    }
    bool zetIsSourceByGroupDirtyDel(Bexa::Ip6Addr const& key) {
      return keyDel<"sourceByGroup">(key);
    }
  };

  void onSourceByGroup(Bexa::Ip6Addr const& key) { on<"sourceByGroup">(key); }
  // Forwards to onSourceByGroup, so a single key is handled alike whether it changed or is being
  // serialized.
  void zetHandleSourceByGroupSerializeSing(Bexa::Ip6Addr const& key) { onSourceByGroup(key); }
  bool zetHandleSourceByGroupSerializeColl() { return serialize<"sourceByGroup">(); }

  // The flags go to the base untouched. The return type is deduced from adapterIs, so it follows
  // the base if that changes, and the body must be visible to callers.
  auto sourceByGroupNboAttrLogAdapterIs(Zet::Zet_BitSet flags,
                                        Zet::Ptr<SourceByGroup> const& child) {
    return adapterIs<"sourceByGroup">(flags, child);
  }
  // Needs no attribute name, unlike the function above: the child alone is passed on.
  auto sourceByGroupNboAttrLogAdapterDel(Zet::Ptr<SourceByGroup> const& child) {
    return adapterDel(child);
  }
  // Static, because it uses no state of this adapter. Its address is therefore a plain function
  // pointer, not a member pointer, in the check below.
  static auto sourceByGroupNboAttrLogAdapter(Zet::Ptr<SourceByGroup const> const& child) {
    return unindexed(child);
  }
};
// The list has six names for the keyed collection and three for its child adapters. A method added
// to the adapter should be added here too, or its name goes unchecked.
static_assert(
    namesEveryAttribute<
        StaticGroupConfig,
        &StaticGroupConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetSourceByGroupHasSyncedIs,
        &StaticGroupConfig::ZetNboAttrLogSa::FlowOut::zetIsSourceByGroupDirtyIs,
        &StaticGroupConfig::ZetNboAttrLogSa::FlowOut::zetIsSourceByGroupDirtyDel,
        &StaticGroupConfig::ZetNboAttrLogSa::onSourceByGroup,
        &StaticGroupConfig::ZetNboAttrLogSa::zetHandleSourceByGroupSerializeSing,
        &StaticGroupConfig::ZetNboAttrLogSa::zetHandleSourceByGroupSerializeColl,
        &StaticGroupConfig::ZetNboAttrLogSa::sourceByGroupNboAttrLogAdapterIs,
        &StaticGroupConfig::ZetNboAttrLogSa::sourceByGroupNboAttrLogAdapterDel,
        &StaticGroupConfig::ZetNboAttrLogSa::sourceByGroupNboAttrLogAdapter>);

// Adapter for a type with one child object instead of a collection. Without keys there is nothing
// to mark or delete per key, so FlowOut has only the bit setter.
class StaticConfig::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<StaticConfig> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      // A single child has just this one bit, so the setter takes no key.
      void zetIsStaticGroupConfigDirtyIs(bool on) { bitIs<"staticGroupConfig">(on); }
    };
  };

  // Calls the form of on without a key; the keyed collections above pass one.
  void onStaticGroupConfig() { on<"staticGroupConfig">(); }

  // Works as for a collection element: the base receives the name, the flags and the child, but no
  // key.
  auto staticGroupConfigNboAttrLogAdapterIs(Zet::Zet_BitSet flags,
                                            Zet::Ptr<StaticGroupConfig> const& child) {
    return adapterIs<"staticGroupConfig">(flags, child);
  }
  auto staticGroupConfigNboAttrLogAdapterDel(Zet::Ptr<StaticGroupConfig> const& child) {
    return adapterDel(child);
  }
  static auto staticGroupConfigNboAttrLogAdapter(Zet::Ptr<StaticGroupConfig const> const& child) {
    return unindexed(child);
  }
};
static_assert(
    namesEveryAttribute<
        StaticConfig,
        &StaticConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsStaticGroupConfigDirtyIs,
        &StaticConfig::ZetNboAttrLogSa::onStaticGroupConfig,
        &StaticConfig::ZetNboAttrLogSa::staticGroupConfigNboAttrLogAdapterIs,
        &StaticConfig::ZetNboAttrLogSa::staticGroupConfigNboAttrLogAdapterDel,
        &StaticConfig::ZetNboAttrLogSa::staticGroupConfigNboAttrLogAdapter>);

// Adapter for a type that mixes two plain values, enabled and staticAccessList, with two child
// objects, staticConfig and querierConfig. The interface id has no methods here, since it is fixed
// when the object is constructed and cannot change afterwards.
class ConfigIntf::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<ConfigIntf> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    // One setter for each of the four attributes that can change. Marking one says nothing about
    // the others.
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      void zetIsEnabledDirtyIs(bool on) { bitIs<"enabled">(on); }
      void zetIsStaticConfigDirtyIs(bool on) { bitIs<"staticConfig">(on); }
      void zetIsStaticAccessListDirtyIs(bool on) { bitIs<"staticAccessList">(on); }
      void zetIsQuerierConfigDirtyIs(bool on) { bitIs<"querierConfig">(on); }
    };
  };

  // The four notifications differ only in the name they pass. A wrong name that belongs to another
  // attribute would still compile, so check the string when copying a line.
  void onEnabled() { on<"enabled">(); }
  void onStaticConfig() { on<"staticConfig">(); }
  void onStaticAccessList() { on<"staticAccessList">(); }
  // Of the four attributes, only the access list name has a serialize handler of its own, and it
  // reports the base's result.
  bool zetHandleStaticAccessListSerialize() { return serialize<"staticAccessList">(); }
  void onQuerierConfig() { on<"querierConfig">(); }

  // Only the two child objects have adapter functions; the plain values have no adapter of their
  // own.
  auto staticConfigNboAttrLogAdapterIs(Zet::Zet_BitSet flags, Zet::Ptr<StaticConfig> const& child) {
    return adapterIs<"staticConfig">(flags, child);
  }
  auto staticConfigNboAttrLogAdapterDel(Zet::Ptr<StaticConfig> const& child) {
    return adapterDel(child);
  }
  static auto staticConfigNboAttrLogAdapter(Zet::Ptr<StaticConfig const> const& child) {
    return unindexed(child);
  }

  // QuerierConfig comes from MldQuerier, not from this directory, but is attached in the same way
  // as staticConfig.
  auto querierConfigNboAttrLogAdapterIs(Zet::Zet_BitSet flags,
                                        Zet::Ptr<QuerierConfig> const& child) {
    return adapterIs<"querierConfig">(flags, child);
  }
  auto querierConfigNboAttrLogAdapterDel(Zet::Ptr<QuerierConfig> const& child) {
    return adapterDel(child);
  }
  static auto querierConfigNboAttrLogAdapter(Zet::Ptr<QuerierConfig const> const& child) {
    return unindexed(child);
  }
};
// Covers four bit setters, four notifications, one serialize handler and three functions for each
// of the two children.
static_assert(
    namesEveryAttribute<
        ConfigIntf, &ConfigIntf::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsEnabledDirtyIs,
        &ConfigIntf::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsStaticConfigDirtyIs,
        &ConfigIntf::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsStaticAccessListDirtyIs,
        &ConfigIntf::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsQuerierConfigDirtyIs,
        &ConfigIntf::ZetNboAttrLogSa::onEnabled, &ConfigIntf::ZetNboAttrLogSa::onStaticConfig,
        &ConfigIntf::ZetNboAttrLogSa::onStaticAccessList,
        &ConfigIntf::ZetNboAttrLogSa::zetHandleStaticAccessListSerialize,
        &ConfigIntf::ZetNboAttrLogSa::onQuerierConfig,
        &ConfigIntf::ZetNboAttrLogSa::staticConfigNboAttrLogAdapterIs,
        &ConfigIntf::ZetNboAttrLogSa::staticConfigNboAttrLogAdapterDel,
        &ConfigIntf::ZetNboAttrLogSa::staticConfigNboAttrLogAdapter,
        &ConfigIntf::ZetNboAttrLogSa::querierConfigNboAttrLogAdapterIs,
        &ConfigIntf::ZetNboAttrLogSa::querierConfigNboAttrLogAdapterDel,
        &ConfigIntf::ZetNboAttrLogSa::querierConfigNboAttrLogAdapter>);

// Adapter for the collection of ConfigIntf objects keyed by interface. A changed setting inside an
// interface is handled by the ConfigIntf adapter; this one deals with the entries themselves.
class IntfConfig::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<IntfConfig> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      void zetConfigIntfHasSyncedIs(bool on) { bitIs<"configIntf">(on); }
    };
    // The interface id is passed by value, while the address and VRF name keys of the other
    // adapters are passed by reference.
    void zetIsConfigIntfDirtyIs(Bexa::IntfId key, bool on) { keyIs<"configIntf">(key, on); }
    bool zetIsConfigIntfDirtyDel(Bexa::IntfId key) { return keyDel<"configIntf">(key); }
  };

  void onConfigIntf(Bexa::IntfId key) { on<"configIntf">(key); }
  // Shares the path of onConfigIntf, as in the other keyed adapters.
  void zetHandleConfigIntfSerializeSing(Bexa::IntfId key) { onConfigIntf(key); }
  bool zetHandleConfigIntfSerializeColl() { return serialize<"configIntf">(); }

  // Attaches the adapter of one interface. The child is passed without its key, so the caller must
  // already hold the right object.
  auto configIntfNboAttrLogAdapterIs(Zet::Zet_BitSet flags, Zet::Ptr<ConfigIntf> const& child) {
    return adapterIs<"configIntf">(flags, child);
  }
  auto configIntfNboAttrLogAdapterDel(Zet::Ptr<ConfigIntf> const& child) {
    return adapterDel(child);
  }
  static auto configIntfNboAttrLogAdapter(Zet::Ptr<ConfigIntf const> const& child) {
    return unindexed(child);
  }
};
// The same nine kinds of name as for StaticGroupConfig, because both types are keyed collections
// of objects.
static_assert(namesEveryAttribute<
              IntfConfig,
              &IntfConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetConfigIntfHasSyncedIs,
              &IntfConfig::ZetNboAttrLogSa::FlowOut::zetIsConfigIntfDirtyIs,
              &IntfConfig::ZetNboAttrLogSa::FlowOut::zetIsConfigIntfDirtyDel,
              &IntfConfig::ZetNboAttrLogSa::onConfigIntf,
              &IntfConfig::ZetNboAttrLogSa::zetHandleConfigIntfSerializeSing,
              &IntfConfig::ZetNboAttrLogSa::zetHandleConfigIntfSerializeColl,
              &IntfConfig::ZetNboAttrLogSa::configIntfNboAttrLogAdapterIs,
              &IntfConfig::ZetNboAttrLogSa::configIntfNboAttrLogAdapterDel,
              &IntfConfig::ZetNboAttrLogSa::configIntfNboAttrLogAdapter>);

// Adapter for five plain values. It has no keys, no children and no serialize handlers, so each
// attribute needs just a bit setter and a notification.
class VrfClearConfig::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<VrfClearConfig> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    // The addresses, the interface and the two request times are marked separately; nothing here
    // ties a request time to the addresses it goes with.
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      void zetIsGroupAddrDirtyIs(bool on) { bitIs<"groupAddr">(on); }
      void zetIsSourceAddrDirtyIs(bool on) { bitIs<"sourceAddr">(on); }
      void zetIsIntfIdDirtyIs(bool on) { bitIs<"intfId">(on); }
      void zetIsClearMembershipRequestTimeDirtyIs(bool on) {
        bitIs<"clearMembershipRequestTime">(on);
      }
      void zetIsClearStatsRequestTimeDirtyIs(bool on) { bitIs<"clearStatsRequestTime">(on); }
    };
  };

  // Each notification passes on only which attribute is concerned, not its value.
  void onGroupAddr() { on<"groupAddr">(); }
  void onSourceAddr() { on<"sourceAddr">(); }
  void onIntfId() { on<"intfId">(); }
  void onClearMembershipRequestTime() { on<"clearMembershipRequestTime">(); }
  void onClearStatsRequestTime() { on<"clearStatsRequestTime">(); }
};
// Five attributes with two methods each make the ten names in this list.
static_assert(
    namesEveryAttribute<
        VrfClearConfig,
        &VrfClearConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsGroupAddrDirtyIs,
        &VrfClearConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsSourceAddrDirtyIs,
        &VrfClearConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsIntfIdDirtyIs,
        &VrfClearConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsClearMembershipRequestTimeDirtyIs,
        &VrfClearConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsClearStatsRequestTimeDirtyIs,
        &VrfClearConfig::ZetNboAttrLogSa::onGroupAddr,
        &VrfClearConfig::ZetNboAttrLogSa::onSourceAddr, &VrfClearConfig::ZetNboAttrLogSa::onIntfId,
        &VrfClearConfig::ZetNboAttrLogSa::onClearMembershipRequestTime,
        &VrfClearConfig::ZetNboAttrLogSa::onClearStatsRequestTime>);

// Adapter for the collection of clear requests keyed by VRF name, with a VrfClearConfig as each
// element. It has the same shape as the IntfConfig adapter.
class ClearConfigByVrf::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<ClearConfigByVrf> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      void zetClearConfigHasSyncedIs(bool on) { bitIs<"clearConfig">(on); }
    };
    void zetIsClearConfigDirtyIs(L3::VrfName const& key, bool on) { keyIs<"clearConfig">(key, on); }
    // The result of keyDel is returned as it is, so the caller learns what the base reports about
    // the key.
    bool zetIsClearConfigDirtyDel(L3::VrfName const& key) { return keyDel<"clearConfig">(key); }
  };

  void onClearConfig(L3::VrfName const& key) { on<"clearConfig">(key); }
  // One VRF is serialized through onClearConfig; the function below covers the whole collection.
  void zetHandleClearConfigSerializeSing(L3::VrfName const& key) { onClearConfig(key); }
  bool zetHandleClearConfigSerializeColl() { return serialize<"clearConfig">(); }

  // Attaches the adapter of one VRF's requests; the five values inside are that adapter's concern.
  auto clearConfigNboAttrLogAdapterIs(Zet::Zet_BitSet flags,
                                      Zet::Ptr<VrfClearConfig> const& child) {
    return adapterIs<"clearConfig">(flags, child);
  }
  auto clearConfigNboAttrLogAdapterDel(Zet::Ptr<VrfClearConfig> const& child) {
    return adapterDel(child);
  }
  static auto clearConfigNboAttrLogAdapter(Zet::Ptr<VrfClearConfig const> const& child) {
    return unindexed(child);
  }
};
// Keep this list in step with the class: a name that no longer exists stops the build here.
static_assert(
    namesEveryAttribute<
        ClearConfigByVrf,
        &ClearConfigByVrf::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetClearConfigHasSyncedIs,
        &ClearConfigByVrf::ZetNboAttrLogSa::FlowOut::zetIsClearConfigDirtyIs,
        &ClearConfigByVrf::ZetNboAttrLogSa::FlowOut::zetIsClearConfigDirtyDel,
        &ClearConfigByVrf::ZetNboAttrLogSa::onClearConfig,
        &ClearConfigByVrf::ZetNboAttrLogSa::zetHandleClearConfigSerializeSing,
        &ClearConfigByVrf::ZetNboAttrLogSa::zetHandleClearConfigSerializeColl,
        &ClearConfigByVrf::ZetNboAttrLogSa::clearConfigNboAttrLogAdapterIs,
        &ClearConfigByVrf::ZetNboAttrLogSa::clearConfigNboAttrLogAdapterDel,
        &ClearConfigByVrf::ZetNboAttrLogSa::clearConfigNboAttrLogAdapter>);

} // namespace Routing::Mld
