// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Gmp/Status.h>
#include <L3/VrfName.h>
#include <Mld/Enum.h>
#include <Mld/MldCapi/OrderedIntfStatus.h>
#include <Mld/MldGlarnStatus.h>

#include <memory>

namespace Routing::Mld {

class GroupReading;

/// Which tables a `GroupRenderer` reads. A value that is none of these reads the dynamic groups.
enum GroupFilterType : std::uint32_t {
  groupFilterTypeNone = 0, ///< The membership table of group management.
  groupFilterTypeStaticGroups = 1,
  groupFilterTypeDynamicGroups = 2,
};

constexpr auto zetEnumerators(GroupFilterType) {
  return std::to_array<Zet::Enumerator>({
      {"groupFilterTypeNone", groupFilterTypeNone},
      {"groupFilterTypeStaticGroups", groupFilterTypeStaticGroups},
      {"groupFilterTypeDynamicGroups", groupFilterTypeDynamicGroups},
  });
}

inline constexpr Zet::EnumInstance<GroupFilterType> GroupFilterTypeInstance;

/// Prints the group membership of a VRF: a line for each source of each group on each interface.
/// Only the entity that `groupFilterType` chooses is needed.
class GroupRenderer final : public Zet::Object<GroupRenderer> {
public:
  /// The empty interface and the address "::" are no filters.
  GroupRenderer(L3::VrfName vrfName, GroupFilterType groupFilterType, Bexa::IntfId intfIdFilter,
                Bexa::Ip6Addr const& groupAddrFilter,
                Zet::Ptr<Gmp::Glarn::Status const> const& gmpStatus,
                Zet::Ptr<Glarn::Status const> const& dynamicStatus,
                Zet::Ptr<Glarn::Status const> const& staticStatus);
  ~GroupRenderer() override;

  L3::VrfName const& vrfName() const { return vrfName_; }
  GroupFilterType groupFilterType() const { return groupFilterType_; }
  Bexa::IntfId intfIdFilter() const { return intfIdFilter_; }
  Bexa::Ip6Addr const& groupAddrFilter() const { return groupAddrFilter_; }
  Zet::Ptr<Gmp::Glarn::Status const> gmpStatus() const { return gmpStatus_; }
  Zet::Ptr<Glarn::Status const> dynamicStatus() const { return dynamicStatus_; }
  Zet::Ptr<Glarn::Status const> staticStatus() const { return staticStatus_; }

  /// Everything that has been read. Reading only adds to it: set a fresh view to start afresh.
  /// A render whose view nobody else holds puts what it read into the view only when the view is
  /// asked for, so asking can fail for want of memory as the render would have.
  Zet::Ptr<OrderedIntfStatus> intfStatus() const;
  void intfStatusIs(Zet::Ptr<OrderedIntfStatus> const& view);

  bool skipGroup(Bexa::IntfId intfId, Bexa::Ip6Addr const& groupAddr) const;
  void readStatus();

  /// Reads the tables, then prints the view.
  void render(std::uint32_t fd, std::uint32_t format);

private:
  L3::VrfName vrfName_;
  GroupFilterType groupFilterType_;
  Bexa::IntfId intfIdFilter_;
  Bexa::Ip6Addr groupAddrFilter_;
  Zet::Ptr<Gmp::Glarn::Status const> gmpStatus_;
  Zet::Ptr<Glarn::Status const> dynamicStatus_;
  Zet::Ptr<Glarn::Status const> staticStatus_;
  Zet::Ptr<OrderedIntfStatus> intfStatus_ = newOrderedIntfStatus();
  /// What a render read while nobody else held the view: printed, and put into the view only when
  /// someone asks for it.
  mutable std::unique_ptr<GroupReading> unviewed_;

  /// The view as its accessors give and take it, so that reflection sees all that was read.
  struct ViewRow : Zet::Value<GroupRenderer, Zet::Ptr<OrderedIntfStatus>> {
    Zet::Ptr<OrderedIntfStatus> get(GroupRenderer const& owner) const { return owner.intfStatus(); }
    void set(GroupRenderer& owner, Zet::Ptr<OrderedIntfStatus> const& view) const {
      owner.intfStatusIs(view);
    }
  };

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 130, &GroupRenderer::vrfName_},
      Zet::Key{"groupFilterType", 131, &GroupRenderer::groupFilterType_},
      Zet::Key{"intfIdFilter", 132, &GroupRenderer::intfIdFilter_},
      Zet::Key{"groupAddrFilter", 133, &GroupRenderer::groupAddrFilter_},
      Zet::Key{"gmpStatus", 134, &GroupRenderer::gmpStatus_},
      Zet::Key{"dynamicStatus", 135, &GroupRenderer::dynamicStatus_},
      Zet::Key{"staticStatus", 136, &GroupRenderer::staticStatus_},
      ViewRow{{"intfStatus", 137, &GroupRenderer::intfStatus_}},
      Zet::Operation{"skipGroup", 138, &GroupRenderer::skipGroup, {"intfId", "groupAddr"}},
      Zet::Operation{"readStatus", 139, &GroupRenderer::readStatus},
      Zet::Operation{"render", 140, &GroupRenderer::render, {"fd", "format"}},
  };
};

inline Zet::Ptr<GroupRenderer>
groupRendererFactory(L3::VrfName const& vrfName, GroupFilterType groupFilterType,
                     Bexa::IntfId intfIdFilter, Bexa::Ip6Addr const& groupAddrFilter,
                     Zet::Ptr<Gmp::Glarn::Status const> const& gmpStatus,
                     Zet::Ptr<Glarn::Status const> const& dynamicStatus,
                     Zet::Ptr<Glarn::Status const> const& staticStatus) {
  return Zet::allocate<GroupRenderer>(vrfName, groupFilterType, intfIdFilter, groupAddrFilter,
                                      gmpStatus, dynamicStatus, staticStatus);
}

} // namespace Routing::Mld
