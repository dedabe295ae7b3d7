// SPDX-License-Identifier: Apache-2.0
#pragma once

// The attribute-log adapter of the querier configuration. These are only names: an attribute
// replicates because it is in its type's table, and a host needs none of them to share or mount a
// tree.

#include <Mld/AdapterNames.h>
#include <Mld/MldQuerier.h>
#include <Zet/NboAttrLog/Adapter.h>

namespace Routing::Mld {

// Completes the nested class that QuerierConfig.h only declares, so code that includes just the
// configuration doesn't depend on the attribute-log headers. The methods hold no state of their
// own: they pass an attribute name, fixed at compile time, to the base templates. That string must
// match the name in QuerierConfig::attributes and not the spelling of the method.
class QuerierConfig::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<QuerierConfig> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    // Has one setter for each Zet::Value row of QuerierConfig. Constant, Alias and Derived rows
    // have none, as they have no stored field of their own.
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
      // Forwards the flag for the attribute named in the template argument. The argument says
      // whether the bit is on and carries no attribute value.
      void zetIsRobustnessDirtyIs(bool on) { bitIs<"robustness">(on); }
      void zetIsQueryIntervalDirtyIs(bool on) { bitIs<"queryInterval">(on); }
      void zetIsQueryResponseIntervalDirtyIs(bool on) { bitIs<"queryResponseInterval">(on); }
      void zetIsStartupQueryIntervalDirtyIs(bool on) { bitIs<"startupQueryInterval">(on); }
      void zetIsStartupQueryCountDirtyIs(bool on) { bitIs<"startupQueryCount">(on); }
      void zetIsLastListenerQueryIntervalDirtyIs(bool on) {
        bitIs<"lastListenerQueryInterval">(on);
      }
      void zetIsQuerierVersionDirtyIs(bool on) { bitIs<"querierVersion">(on); }
      void zetIsLastListenerQueryCountDirtyIs(bool on) { bitIs<"lastListenerQueryCount">(on); }
      void zetIsAddRandomDelayToTimerDirtyIs(bool on) { bitIs<"addRandomDelayToTimer">(on); }
    };
  };

  // These handlers take no value either. They bear the same names as those in
  // QuerierConfig::NotifieeConst, one for each settable attribute.
  void onRobustness() { on<"robustness">(); }
  void onQueryInterval() { on<"queryInterval">(); }
  void onQueryResponseInterval() { on<"queryResponseInterval">(); }
  void onStartupQueryInterval() { on<"startupQueryInterval">(); }
  void onStartupQueryCount() { on<"startupQueryCount">(); }
  void onLastListenerQueryInterval() { on<"lastListenerQueryInterval">(); }
  void onQuerierVersion() { on<"querierVersion">(); }
  void onLastListenerQueryCount() { on<"lastListenerQueryCount">(); }
  void onAddRandomDelayToTimer() { on<"addRandomDelayToTimer">(); }
};
// Lists the nine bit setters and then the nine handlers. Renaming or removing one of them breaks
// the build here, because its address can no longer be taken. A new Zet::Value attribute needs a
// method of both kinds above and two entries in this list.
static_assert(
    namesEveryAttribute<
        QuerierConfig,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsRobustnessDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsQueryIntervalDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsQueryResponseIntervalDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsStartupQueryIntervalDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsStartupQueryCountDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsLastListenerQueryIntervalDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::zetIsQuerierVersionDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsLastListenerQueryCountDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::FlowOut::ZetDirtyBitSet0::
            zetIsAddRandomDelayToTimerDirtyIs,
        &QuerierConfig::ZetNboAttrLogSa::onRobustness,
        &QuerierConfig::ZetNboAttrLogSa::onQueryInterval,
        &QuerierConfig::ZetNboAttrLogSa::onQueryResponseInterval,
        &QuerierConfig::ZetNboAttrLogSa::onStartupQueryInterval,
        &QuerierConfig::ZetNboAttrLogSa::onStartupQueryCount,
        &QuerierConfig::ZetNboAttrLogSa::onLastListenerQueryInterval,
        &QuerierConfig::ZetNboAttrLogSa::onQuerierVersion,
        &QuerierConfig::ZetNboAttrLogSa::onLastListenerQueryCount,
        &QuerierConfig::ZetNboAttrLogSa::onAddRandomDelayToTimer>);

} // namespace Routing::Mld
