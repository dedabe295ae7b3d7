// SPDX-License-Identifier: Apache-2.0
#include <Mld/LoadOrder.h>
#include <Mld/MldConfig.h>
#include <Mld/MldConfig/Adapters.h>
#include <Zet/Reflection.h>

namespace Routing::Mld {

using Zet::describe;
using Zet::describeRoot;
using Zet::typeOf;
using Zet::ZetType;

// With constinit the descriptors are initialized at compile time, so they are ready before any
// dynamic initializer runs, including the registration below. Only this type and IntfConfig are
// described as roots.
constinit ZetType const ClearConfigByVrf::_zetType =
    describeRoot<ClearConfigByVrf, clearConfigByVrfFactory>();
constinit ZetType const ConfigIntf::_zetType = describe<ConfigIntf, configIntfFactory>();
constinit ZetType const IntfClearConfig::_zetType =
    describe<IntfClearConfig, intfClearConfigFactory>();
constinit ZetType const IntfClearConfigColl::_zetType =
    describe<IntfClearConfigColl, intfClearConfigCollFactory>();
constinit ZetType const IntfConfig::_zetType = describeRoot<IntfConfig, intfConfigFactory>();
constinit ZetType const IntfConfigByVrf::_zetType =
    describe<IntfConfigByVrf, intfConfigByVrfFactory>();
// SourceByGroup and StaticConfig are described without a factory function, unlike the other ten
// types.
constinit ZetType const SourceByGroup::_zetType = describe<SourceByGroup>();
constinit ZetType const StaticConfig::_zetType = describe<StaticConfig>();
constinit ZetType const StaticGroupConfig::_zetType =
    describe<StaticGroupConfig, staticGroupConfigFactory>();
constinit ZetType const StaticGroupConfigByUser::_zetType =
    describe<StaticGroupConfigByUser, staticGroupConfigByUserFactory>();
constinit ZetType const VrfClearConfig::_zetType =
    describe<VrfClearConfig, vrfClearConfigFactory>();
constinit ZetType const VrfIntfConfig::_zetType = describe<VrfIntfConfig, vrfIntfConfigFactory>();

// This object is initialized at run time, and init_priority fixes its place among other such
// initializers: lower numbers run first. The list holds each of the twelve types described above,
// so a new type needs a descriptor and an entry here.
[[gnu::init_priority(LoadOrder::config)]] static Zet::TypeRegistration const registration{
    typeOf<ConfigIntf>(),          typeOf<IntfConfigByVrf>(),         typeOf<VrfClearConfig>(),
    typeOf<IntfClearConfig>(),     typeOf<StaticGroupConfig>(),       typeOf<ClearConfigByVrf>(),
    typeOf<SourceByGroup>(),       typeOf<StaticGroupConfigByUser>(), typeOf<IntfConfig>(),
    typeOf<IntfClearConfigColl>(), typeOf<VrfIntfConfig>(),           typeOf<StaticConfig>(),
};

} // namespace Routing::Mld
