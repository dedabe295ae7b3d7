#include <Mld/MldStatus/Adapters.h>

// The check is made at compile time, so these are its tests: each list must be refused for the
// fault that it holds, beside the adapter's own list, which its header accepts.

namespace Routing::Mld {
namespace {

using Sa = VrfClearStatus::ZetNboAttrLogSa;
using Bits = Sa::FlowOut::ZetDirtyBitSet0;

static_assert(namesEveryAttribute<VrfClearStatus, &Sa::onLastMembershipClearTime,
                                  &Sa::onLastStatsClearTime, &Bits::zetIsLastStatsClearTimeDirtyIs,
                                  &Bits::zetIsLastMembershipClearTimeDirtyIs>,
              "the order of the list is free");
static_assert(
    !namesEveryAttribute<VrfClearStatus, &Sa::onLastMembershipClearTime, &Sa::onLastStatsClearTime,
                         &Bits::zetIsLastMembershipClearTimeDirtyIs>,
    "a missing name");
static_assert(
    !namesEveryAttribute<VrfClearStatus, &Sa::onLastMembershipClearTime,
                         &Sa::onLastMembershipClearTime, &Bits::zetIsLastMembershipClearTimeDirtyIs,
                         &Bits::zetIsLastStatsClearTimeDirtyIs>,
    "one name twice, in place of another");
static_assert(!namesEveryAttribute<
                  VrfClearStatus, &Sa::onLastMembershipClearTime, &Sa::onLastStatsClearTime,
                  &Bits::zetIsLastMembershipClearTimeDirtyIs, &Bits::zetIsLastStatsClearTimeDirtyIs,
                  &ClearStatusByVrf::ZetNboAttrLogSa::onClearStatus>,
              "a name that no attribute calls for");
static_assert(
    !namesEveryAttribute<ClearStatusByVrf, &ClearStatusByVrf::ZetNboAttrLogSa::onClearStatus,
                         &ClearStatusByVrf::ZetNboAttrLogSa::FlowOut::zetIsClearStatusDirtyIs>,
    "a collection of children calls for more than a value");

} // namespace
} // namespace Routing::Mld
