// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <L3/VrfName.h>
#include <Mld/MldConfig/IntfConfig.h>
#include <Mld/MldGlarnStatus.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// Prints the querier of each configured interface, in the table's own order: who it is and when
/// its timers expire or, with `renderParameters`, its intervals and counts. JSON holds both.
class QuerierInfoRenderer final : public Zet::Object<QuerierInfoRenderer> {
public:
  /// The empty interface is no filter.
  QuerierInfoRenderer(L3::VrfName vrfName, Bexa::IntfId intfIdFilter, bool renderParameters,
                      Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus,
                      Zet::Ptr<IntfConfig const> const& querierConfig);

  L3::VrfName const& vrfName() const { return vrfName_; }
  Bexa::IntfId intfIdFilter() const { return intfIdFilter_; }
  bool renderParameters() const { return renderParameters_; }
  Zet::Ptr<Glarn::QuerierStatus const> querierStatus() const { return querierStatus_; }
  /// The root of the configuration. An interface without querier settings shows the defaults.
  Zet::Ptr<IntfConfig const> querierConfig() const { return querierConfig_; }

  bool skipInterface(Bexa::IntfId intfId) const;
  void renderQuerierInfo(std::uint32_t fd, std::uint32_t format) const;

private:
  L3::VrfName vrfName_;
  Bexa::IntfId intfIdFilter_;
  bool renderParameters_;
  Zet::Ptr<Glarn::QuerierStatus const> querierStatus_;
  Zet::Ptr<IntfConfig const> querierConfig_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 130, &QuerierInfoRenderer::vrfName_},
      Zet::Key{"intfIdFilter", 131, &QuerierInfoRenderer::intfIdFilter_},
      Zet::Key{"renderParameters", 132, &QuerierInfoRenderer::renderParameters_},
      Zet::Key{"querierStatus", 133, &QuerierInfoRenderer::querierStatus_},
      Zet::Key{"querierConfig", 134, &QuerierInfoRenderer::querierConfig_},
      Zet::Operation{"skipInterface", 135, &QuerierInfoRenderer::skipInterface, {"intfId"}},
      Zet::Operation{
          "renderQuerierInfo", 136, &QuerierInfoRenderer::renderQuerierInfo, {"fd", "format"}},
  };
};

inline Zet::Ptr<QuerierInfoRenderer>
querierInfoRendererFactory(L3::VrfName const& vrfName, Bexa::IntfId intfIdFilter,
                           bool renderParameters,
                           Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus,
                           Zet::Ptr<IntfConfig const> const& querierConfig) {
  return Zet::allocate<QuerierInfoRenderer>(vrfName, intfIdFilter, renderParameters, querierStatus,
                                            querierConfig);
}

} // namespace Routing::Mld
