// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/GroupReading.h>
#include <Mld/MldCapi/GroupRenderer.h>

namespace Routing::Mld {
namespace {

using cliprint::Printer;

void printHeading(Printer& printer) {
  constexpr std::string_view groupColumns = "%-30s %-40s ";
  constexpr std::string_view sourceColumns = "%-40s %-12s\n";
  printer.addFrills(groupColumns, "Interface", "Group");
  printer.addFrills(sourceColumns, "Source", "Filter Mode");
  printer.addFrills(groupColumns, "---------", "-----");
  printer.addFrills(sourceColumns, "------", "-----------");
  printer.addFrills("\n");
}

} // namespace

GroupRenderer::GroupRenderer(L3::VrfName vrfName, GroupFilterType groupFilterType,
                             Bexa::IntfId intfIdFilter, Bexa::Ip6Addr const& groupAddrFilter,
                             Zet::Ptr<Gmp::Glarn::Status const> const& gmpStatus,
                             Zet::Ptr<Glarn::Status const> const& dynamicStatus,
                             Zet::Ptr<Glarn::Status const> const& staticStatus)
    : vrfName_(std::move(vrfName)),
      groupFilterType_(groupFilterType),
      intfIdFilter_(intfIdFilter),
      groupAddrFilter_(groupAddrFilter),
      gmpStatus_(gmpStatus),
      dynamicStatus_(dynamicStatus),
      staticStatus_(staticStatus) {}

GroupRenderer::~GroupRenderer() = default;

Zet::Ptr<OrderedIntfStatus> GroupRenderer::intfStatus() const {
  // Adding a reading twice makes what adding it once makes, so one that fails halfway stays.
  if (unviewed_) {
    unviewed_->addTo(*intfStatus_);
    unviewed_.reset();
  }
  return intfStatus_;
}

void GroupRenderer::intfStatusIs(Zet::Ptr<OrderedIntfStatus> const& view) {
  if (view == intfStatus_)
    return;
  // What was read but is not in the view belonged to the view that goes. The renderer announces
  // nothing, so the view is set as any field is.
  unviewed_.reset();
  intfStatus_ = view;
}

bool GroupRenderer::skipGroup(Bexa::IntfId intfId, Bexa::Ip6Addr const& groupAddr) const {
  return filteredOut(intfIdFilter_, intfId) ||
         (!groupAddrFilter_.isZero() && groupAddrFilter_ != groupAddr);
}

void GroupRenderer::readStatus() {
  OrderedIntfStatus& view = required(intfStatus(), "intfStatus");
  GroupReading(*this).addTo(view);
}

void GroupRenderer::render(std::uint32_t fd, std::uint32_t format) {
  ORVO_TRACE_TO(_defaultTraceHandle(), entryTraceLevel, "<Vrf:{}>render", vrfName_);
  // Nobody else can see a view that only the renderer holds. If nothing has been read into it
  // either, the rows are printed from what is read, and the view is made only if someone asks.
  bool const unseen =
      intfStatus_ && intfStatus_->references() == 1 && intfStatus_->intf().empty() && !unviewed_;
  if (!unseen) {
    printSections(
        ORVO_HERE, vrfName_, fd, format,
        {.read = [&] { readStatus(); },
         .heading = printHeading,
         .interfaces = [&](Printer& printer) { GroupPrinter(printer).print(*intfStatus_); }});
    return;
  }
  Zet::Ptr<OrderedIntfStatus> const view = intfStatus_;
  std::unique_ptr<GroupReading> reading;
  printSections(ORVO_HERE, vrfName_, fd, format,
                {.read = [&] { reading = std::make_unique<GroupReading>(*this); },
                 .heading = printHeading,
                 .interfaces =
                     [&](Printer& printer) {
                       GroupPrinter rows(printer);
                       reading->print(rows);
                     }});
  if (!reading)
    return;
  // Someone may have been handed the view meanwhile, or have put another in its place.
  if (intfStatus_ == view && view->references() == 2)
    unviewed_ = std::move(reading);
  else
    reading->addTo(*view);
}

} // namespace Routing::Mld
