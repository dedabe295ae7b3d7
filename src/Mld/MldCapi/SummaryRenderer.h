// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Ip6/Status.h>
#include <L3/VrfName.h>
#include <Mld/MldCapi/OrderedIntfStatus.h>
#include <Mld/MldGlarnStatus.h>

namespace cliprint {
// A forward declaration is enough, because this header names Printer only as a reference
// parameter.
class Printer;
}

namespace Routing::Mld {

/// Prints a line for each interface that has a querier record: its link-local address, its number
/// of groups, static and dynamic together, and its querier state. Without a filter, totals follow.
class SummaryRenderer final : public Zet::Object<SummaryRenderer> {
public:
  /// The empty interface is no filter.
  SummaryRenderer(L3::VrfName vrfName, Bexa::IntfId intfIdFilter,
                  Zet::Ptr<Glarn::Status const> const& dynamicStatus,
                  Zet::Ptr<Glarn::Status const> const& staticStatus,
                  Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus,
                  Zet::Ptr<Ip6::Status const> const& ip6Status);

  // The constructor arguments have getters but no setters, so another VRF or filter takes another
  // renderer.
  L3::VrfName const& vrfName() const { return vrfName_; }
  Bexa::IntfId intfIdFilter() const { return intfIdFilter_; }
  Zet::Ptr<Glarn::Status const> dynamicStatus() const { return dynamicStatus_; }
  Zet::Ptr<Glarn::Status const> staticStatus() const { return staticStatus_; }
  Zet::Ptr<Glarn::QuerierStatus const> querierStatus() const { return querierStatus_; }
  Zet::Ptr<Ip6::Status const> ip6Status() const { return ip6Status_; }

  /// Everything that has been read. Reading only adds to it: delete it to start afresh.
  Zet::Ptr<OrderedIntfStatus> intfStatus() const { return intfStatus_; }
  // readStatus uses this form, which keeps a view that already exists.
  Zet::Ptr<OrderedIntfStatus> intfStatusIs() { return getOrCreate<"intfStatus">(); }
  Zet::Ptr<OrderedIntfStatus> newIntfStatus() { return create<"intfStatus">(); }
  Zet::Ptr<OrderedIntfStatus> intfStatusDel() { return remove<"intfStatus">(); }

  // Applied to querier records only. Groups are filtered indirectly, because a skipped interface
  // gets no entry in the view.
  bool skipInterface(Bexa::IntfId intfId) const;
  // Fills the view from the querier, dynamic and static statuses, all three of which must be set.
  // The IPv6 status matters only for printing.
  void readStatus();

  /// Reads the tables, then prints the view.
  void render(std::uint32_t fd, std::uint32_t format);

private:
  // Dereferences ip6Status_ and querierStatus_ without a test of its own; it relies on render and
  // readStatus having checked them.
  void printInterface(cliprint::Printer& printer, OrderedIntf const& intf) const;

  L3::VrfName vrfName_;
  // A default-constructed value also decides whether render prints the totals.
  Bexa::IntfId intfIdFilter_;
  Zet::Ptr<Glarn::Status const> dynamicStatus_;
  Zet::Ptr<Glarn::Status const> staticStatus_;
  Zet::Ptr<Glarn::QuerierStatus const> querierStatus_;
  Zet::Ptr<Ip6::Status const> ip6Status_;
  // Null until the view is first created, then kept between calls. If an interface loses its
  // querier record between two renders, its entry stays unless intfStatusDel is called in between.
  Zet::Ptr<OrderedIntfStatus> intfStatus_;

public:
  static Zet::ZetType const _zetType;
  // The Child row's name is the string given to getOrCreate, create and remove above, so the
  // spellings must agree. The numbers 130 to 139 are each used once.
  static constexpr Zet::Rows attributes{
      Zet::Key{"vrfName", 130, &SummaryRenderer::vrfName_},
      Zet::Key{"intfIdFilter", 131, &SummaryRenderer::intfIdFilter_},
      Zet::Key{"dynamicStatus", 132, &SummaryRenderer::dynamicStatus_},
      Zet::Key{"staticStatus", 133, &SummaryRenderer::staticStatus_},
      Zet::Key{"querierStatus", 134, &SummaryRenderer::querierStatus_},
      Zet::Key{"ip6Status", 135, &SummaryRenderer::ip6Status_},
      Zet::Child{"intfStatus", 136, &SummaryRenderer::intfStatus_},
      Zet::Operation{"skipInterface", 137, &SummaryRenderer::skipInterface, {"intfId"}},
      Zet::Operation{"readStatus", 138, &SummaryRenderer::readStatus},
      Zet::Operation{"render", 139, &SummaryRenderer::render, {"fd", "format"}},
  };
};

// The parameters follow the order of the constructor and of the Key rows; keep the three in step.
inline Zet::Ptr<SummaryRenderer>
summaryRendererFactory(L3::VrfName const& vrfName, Bexa::IntfId intfIdFilter,
                       Zet::Ptr<Glarn::Status const> const& dynamicStatus,
                       Zet::Ptr<Glarn::Status const> const& staticStatus,
                       Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus,
                       Zet::Ptr<Ip6::Status const> const& ip6Status) {
  return Zet::allocate<SummaryRenderer>(vrfName, intfIdFilter, dynamicStatus, staticStatus,
                                        querierStatus, ip6Status);
}

} // namespace Routing::Mld
