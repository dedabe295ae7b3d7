// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldStatus/Adapters.h>

// The check is made at compile time, so these are its tests: each list must be refused for the
// fault that it holds, beside the adapter's own list, which its header accepts.

namespace Routing::Mld {
namespace {

/// Two replicated values, as a type of the library may have, but of this test's own, so that the
/// lists below stay as they are when a real type gains an attribute.
class Probe : public Zet::Entity {
public:
  class NotifieeConst : public Zet::Reactor<Probe> {
  public:
    virtual void onLastMembershipClearTime() {}
    virtual void onLastStatsClearTime() {}
  };

private:
  double lastMembershipClearTime_ = 0.0;
  double lastStatsClearTime_ = 0.0;

public:
  static constexpr Zet::Rows attributes{
      Zet::Value{"lastMembershipClearTime", 259, &Probe::lastMembershipClearTime_,
                 &NotifieeConst::onLastMembershipClearTime},
      Zet::Value{"lastStatsClearTime", 260, &Probe::lastStatsClearTime_,
                 &NotifieeConst::onLastStatsClearTime},
  };
};

/// Its adapter's forwarders.
struct Sa {
  void onLastMembershipClearTime() {}
  void onLastStatsClearTime() {}
  struct Bits {
    void zetIsLastMembershipClearTimeDirtyIs(bool) {}
    void zetIsLastStatsClearTimeDirtyIs(bool) {}
  };
};
using Bits = Sa::Bits;

static_assert(namesEveryAttribute<Probe, &Sa::onLastMembershipClearTime, &Sa::onLastStatsClearTime,
                                  &Bits::zetIsLastStatsClearTimeDirtyIs,
                                  &Bits::zetIsLastMembershipClearTimeDirtyIs>,
              "the order of the list is free");
static_assert(!namesEveryAttribute<Probe, &Sa::onLastMembershipClearTime, &Sa::onLastStatsClearTime,
                                   &Bits::zetIsLastMembershipClearTimeDirtyIs>,
              "a missing name");
static_assert(
    !namesEveryAttribute<Probe, &Sa::onLastMembershipClearTime, &Sa::onLastMembershipClearTime,
                         &Bits::zetIsLastMembershipClearTimeDirtyIs,
                         &Bits::zetIsLastStatsClearTimeDirtyIs>,
    "one name twice, in place of another");
static_assert(!namesEveryAttribute<Probe, &Sa::onLastMembershipClearTime, &Sa::onLastStatsClearTime,
                                   &Bits::zetIsLastMembershipClearTimeDirtyIs,
                                   &Bits::zetIsLastStatsClearTimeDirtyIs,
                                   &ClearStatusByVrf::ZetNboAttrLogSa::onClearStatus>,
              "a name that no attribute calls for");
static_assert(
    !namesEveryAttribute<ClearStatusByVrf, &ClearStatusByVrf::ZetNboAttrLogSa::onClearStatus,
                         &ClearStatusByVrf::ZetNboAttrLogSa::FlowOut::zetIsClearStatusDirtyIs>,
    "a collection of children calls for more than a value");

} // namespace
} // namespace Routing::Mld
