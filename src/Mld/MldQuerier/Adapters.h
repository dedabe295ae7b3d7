#pragma once

// The attribute-log adapter of the querier configuration. These are only names: an attribute
// replicates because it is in its type's table, and a host needs none of them to share or mount a
// tree.

#include <Mld/MldQuerier.h>
#include <Zet/NboAttrLog/Adapter.h>

namespace Routing::Mld {

class QuerierConfig::ZetNboAttrLogSa final : public Zet::NboAttrLog::Adapter<QuerierConfig> {
public:
  using Adapter::Adapter;

  struct FlowOut final : Adapter::FlowOut {
    using FlowOutOf::FlowOutOf;
    struct ZetDirtyBitSet0 : Bits {
      using Bits::Bits;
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

} // namespace Routing::Mld
