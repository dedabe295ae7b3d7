// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/SummaryRenderer.h>

namespace Routing::Mld {
namespace {

using cliprint::IntAttrInfo;
using cliprint::Printer;
using cliprint::StringAttrInfo;

/// Groups of an interface that is not in the view are dropped.
void addGroups(Glarn::Status const& status, OrderedIntfStatus const& view) {
  // An interface's groups add up over both calls from readStatus, one for the dynamic and one for
  // the static status. The null test is also what applies the interface filter to groups.
  for (auto const& record : status.group())
    if (auto const intf = view.intf(record.key().intfId()))
      intf->groupIs(record.key().groupAddr());
}

Bexa::Ip6Addr linkLocalAddress(Ip6::Status const& status, Bexa::IntfId intfId) {
  // An interface without an IPv6 status yields a default address, which printInterface turns into
  // a blank column instead of leaving out the line.
  auto const intf = status.intf(intfId);
  return intf ? intf->linkLocalAddrWithMask().address : Bexa::Ip6Addr();
}

char const* stateText(QuerierStatus::QuerierState state) {
  // There is no default label, so a compiler that warns about switches can point out a state added
  // later. A value outside the three leaves the switch and gives empty text.
  switch (state) {
  case QuerierStatus::querierStateInitial:
    return "init";
  case QuerierStatus::querierStateQuerier:
    return "querier";
  case QuerierStatus::querierStateNonQuerier:
    return "non-querier";
  }
  return "";
}

void printHeading(Printer& printer) {
  // The widths 20, 40, 15 and 15 are repeated in the row format of printInterface; change both
  // together or the columns drift apart.
  constexpr std::string_view format = "%-20s %-40s %-15s %-15s\n";
  printer.addFrills(format, "Interface", "IPv6 link-local address", "Group Count", "Querier State");
  printer.addFrills(format, "---------", "---------------------", "-----------", "-------------");
}

void printTotals(Printer& printer, OrderedIntfStatus const& view) {
  // This counts memberships, not distinct groups: interfaces with 2 and 3 groups give 5, even if
  // one group is on both.
  std::size_t groups = 0;
  for (auto const& [intfId, intf] : view.intf())
    groups += intf->group().size();
  printer.addFrills("\n");
  printer.addFrills("Number of MLD interfaces: %u\n", view.intf().size());
  printer.addFrills("Number of total groups joined across all MLD interfaces: %u\n", groups);
}

} // namespace

SummaryRenderer::SummaryRenderer(L3::VrfName vrfName, Bexa::IntfId intfIdFilter,
                                 Zet::Ptr<Glarn::Status const> const& dynamicStatus,
                                 Zet::Ptr<Glarn::Status const> const& staticStatus,
                                 Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus,
                                 Zet::Ptr<Ip6::Status const> const& ip6Status)
    : vrfName_(std::move(vrfName)),
      intfIdFilter_(intfIdFilter),
      dynamicStatus_(dynamicStatus),
      staticStatus_(staticStatus),
      querierStatus_(querierStatus),
      ip6Status_(ip6Status) {}

bool SummaryRenderer::skipInterface(Bexa::IntfId intfId) const {
  return filteredOut(intfIdFilter_, intfId);
}

void SummaryRenderer::readStatus() {
  ORVO_TRACE_TO(_defaultTraceHandle(), entryTraceLevel, "readStatus");
  // Creating the view before reading any record means that render finds one even when the tables
  // are empty.
  auto const view = intfStatusIs();
  // Interfaces have to go in before the groups, since addGroups looks them up and skips those it
  // does not find.
  for (auto const& record : required(querierStatus_, "querierStatus").querierStatisticsRecord())
    if (!skipInterface(record.key()))
      view->intfIs(record.key());
  addGroups(required(dynamicStatus_, "dynamicStatus"), *view);
  addGroups(required(staticStatus_, "staticStatus"), *view);
}

void SummaryRenderer::printInterface(Printer& printer, OrderedIntf const& intf) const {
  Bexa::Ip6Addr const address = linkLocalAddress(*ip6Status_, intf.intfId());
  StringAttrInfo ipAddress("ipAddress", address.isZero() ? " " : address.stringValue());
  // As a key, a missing address fills its column but is no member.
  ipAddress.keyIs(address.isZero());
  // The view holds no querier state, so it is looked up while printing; the group count comes from
  // the view.
  auto const state = querierStatus_->querierStatisticsRecord(intf.intfId()).state();

  StringAttrInfo interface("interface", intf.intfId().stringValue());
  printer.startDictEntry(interface);
  printer.addAttributes("%-20s %-40s %-15u %-15s\n", interface, ipAddress,
                        IntAttrInfo("numGroups", intf.group().size()),
                        StringAttrInfo("querierState", stateText(state)));
  printer.endDictEntry();
}

void SummaryRenderer::render(std::uint32_t fd, std::uint32_t format) {
  ORVO_TRACE_TO(_defaultTraceHandle(), entryTraceLevel, "<Vrf:{}>renderSummary", vrfName_);
  // readStatus does not check this pointer, and printInterface dereferences it.
  required(ip6Status_, "ip6Status");
  auto const interfaces = [&](Printer& printer) {
    // intfStatus_ may be null until readStatus has run, so the read step must come before this one
    // and before the totals.
    for (auto const& [intfId, intf] : intfStatus_->intf())
      printInterface(printer, *intf);
  };
  auto const totals = [&](Printer& printer) {
    // Under a filter the sums would not cover all MLD interfaces, as their text says.
    if (intfIdFilter_ == Bexa::IntfId())
      printTotals(printer, *intfStatus_);
  };
  printSections(ORVO_HERE, vrfName_, fd, format,
                {.read = [&] { readStatus(); },
                 .heading = printHeading,
                 .interfaces = interfaces,
                 .closing = totals});
}

} // namespace Routing::Mld
