// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <L3/VrfName.h>
#include <Mld/Enum.h>
#include <Mld/MldGlarnStatus.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// Whose counters a `QuerierStatsRenderer` prints.
enum QuerierStatsMldVersion : std::uint32_t {
  statsUnknownVersion = 0,
  statsMldVersion1 = 1,
  statsMldVersion2 = 2,
  statsAll = 100,
};

constexpr auto zetEnumerators(QuerierStatsMldVersion) {
  return std::to_array<Zet::Enumerator>({
      {"statsUnknownVersion", statsUnknownVersion},
      {"statsMldVersion1", statsMldVersion1},
      {"statsMldVersion2", statsMldVersion2},
      {"statsAll", statsAll},
  });
}

inline constexpr Zet::EnumInstance<QuerierStatsMldVersion> QuerierStatsMldVersionInstance;

/// Prints the packet counters of each interface, in the table's own order.
class QuerierStatsRenderer final : public Zet::Object<QuerierStatsRenderer> {
public:
  QuerierStatsRenderer(L3::VrfName vrfName,
                       Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus)
      : vrfName_(std::move(vrfName)), querierStatus_(querierStatus) {}

  L3::VrfName const& vrfName() const { return vrfName_; }
  Zet::Ptr<Glarn::QuerierStatus const> querierStatus() const { return querierStatus_; }

  /// With `statsAll` the text adds the two versions up, while JSON keeps them apart. An unknown
  /// version gives no text, and JSON entries without members.
  void renderQuerierStatus(std::uint32_t fd, std::uint32_t format,
                           QuerierStatsMldVersion version) const;

private:
  L3::VrfName vrfName_;
  Zet::Ptr<Glarn::QuerierStatus const> querierStatus_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 130, &QuerierStatsRenderer::vrfName_},
      Zet::Key{"querierStatus", 131, &QuerierStatsRenderer::querierStatus_},
      Zet::Operation{"renderQuerierStatus",
                     132,
                     &QuerierStatsRenderer::renderQuerierStatus,
                     {"fd", "format", "version"}},
  };
};

inline Zet::Ptr<QuerierStatsRenderer>
querierStatsRendererFactory(L3::VrfName const& vrfName,
                            Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus) {
  return Zet::allocate<QuerierStatsRenderer>(vrfName, querierStatus);
}

} // namespace Routing::Mld
