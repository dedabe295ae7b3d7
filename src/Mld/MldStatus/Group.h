// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldQuerier/MldVersion.h>
#include <Mld/MldStatus/Source.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// One multicast group that has listeners on an interface. Its times are the writer's; 0.0 means
/// unset.
class Group final : public Zet::Object<Group> {
public:
  using SourceMap = Zet::HashMap<Bexa::Ip6Addr, Zet::Ptr<Source>>;

  // Covers the group's own values and its set of sources. The address has no callback because it
  // can't change. The two `onSource` forms share a name, so overriding one in a subclass hides the
  // other there.
  class NotifieeConst : public Zet::Reactor<Group> {
  public:
    virtual void onFilterMode() {}
    virtual void onCreationTime() {}
    virtual void onExpiryTime() {}
    virtual void onLastReporter() {}
    virtual void onCompatibilityVersion() {}
    virtual void onSource(Bexa::Ip6Addr const& /*sourceAddr*/) {}
    virtual void onSourcezetImmediate() {}
    virtual void onSource() {}
  };

  explicit Group(Bexa::Ip6Addr const& groupAddr) : groupAddr_(groupAddr) {}

  Bexa::Ip6Addr const& groupAddr() const { return groupAddr_; }

  Gmp::Glarn::FilterMode filterMode() const { return filterMode_; }
  void filterModeIs(Gmp::Glarn::FilterMode value) { set<"filterMode">(value); }

  double creationTime() const { return creationTime_; }
  void creationTimeIs(double value) { set<"creationTime">(value); }

  // Test for 0.0 before comparing with the clock, or a group whose expiry was never set looks as
  // if it had run out long ago.
  double expiryTime() const { return expiryTime_; }
  void expiryTimeIs(double value) { set<"expiryTime">(value); }

  Bexa::Ip6Addr const& lastReporter() const { return lastReporter_; }
  void lastReporterIs(Bexa::Ip6Addr const& value) { set<"lastReporter">(value); }

  MldVersion compatibilityVersion() const { return compatibilityVersion_; }
  void compatibilityVersionIs(MldVersion value) { set<"compatibilityVersion">(value); }

  SourceMap const& source() const { return source_; }
  Zet::Ptr<Source> source(Bexa::Ip6Addr const& sourceAddr) const { return source_[sourceAddr]; }
  // Repeated calls for one address yield the same `Source`, so a writer can call this for each
  // report without losing what is stored there.
  Zet::Ptr<Source> sourceIs(Bexa::Ip6Addr const& sourceAddr) {
    return getOrCreate<"source">(sourceAddr);
  }
  Zet::Ptr<Source> newSource(Bexa::Ip6Addr const& sourceAddr) {
    return create<"source">(sourceAddr);
  }
  Zet::Ptr<Source> sourceDel(Bexa::Ip6Addr const& sourceAddr) {
    return remove<"source">(sourceAddr);
  }
  Zet::Ptr<Source> sourceDel(SourceMap::Iterator const& at) { return remove<"source">(at); }
  // Empties the source map but leaves the filter mode and times alone; a writer that changes mode
  // has to set `filterMode` itself.
  void sourceDelAll() { removeAll<"source">(); }
  void sourceNotify(Bexa::Ip6Addr const& sourceAddr) { notify<"source">(sourceAddr); }

private:
  // Const because the group is filed under this address in the map of its `GroupStatus`. A
  // different address means a new `Group`.
  Bexa::Ip6Addr const groupAddr_;
  // With the empty source map this is the MLDv2 state of listening to no source, so a new group
  // asks for no traffic until its mode or sources are written.
  Gmp::Glarn::FilterMode filterMode_ = Gmp::Glarn::FilterMode::include;
  double creationTime_ = 0.0;
  double expiryTime_ = 0.0;
  Bexa::Ip6Addr lastReporter_;
  MldVersion compatibilityVersion_ = versionUnknown;
  SourceMap source_;

public:
  static Zet::ZetType const _zetType;
  // `groupAddr` is a `Key` row, with no callback, and the sources are an instantiating collection,
  // whose children are built from their key.
  static constexpr Zet::Rows attributes{
      Zet::Key{"groupAddr", 130, &Group::groupAddr_},
      Zet::Value{"filterMode", 131, &Group::filterMode_, &NotifieeConst::onFilterMode},
      Zet::Value{"creationTime", 132, &Group::creationTime_, &NotifieeConst::onCreationTime},
      Zet::Value{"expiryTime", 133, &Group::expiryTime_, &NotifieeConst::onExpiryTime},
      Zet::Value{"lastReporter", 134, &Group::lastReporter_, &NotifieeConst::onLastReporter},
      Zet::Value{"compatibilityVersion", 135, &Group::compatibilityVersion_,
                 &NotifieeConst::onCompatibilityVersion},
      Zet::InstantiatingCollection{"source", 136, &Group::source_, &NotifieeConst::onSource},
  };
};

inline Zet::Ptr<Group> groupFactory(Bexa::Ip6Addr const& groupAddr) {
  return Zet::allocate<Group>(groupAddr);
}

} // namespace Routing::Mld
