#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/GroupRenderer.h>

namespace Routing::Mld {
namespace {

using cliprint::Printer;
using cliprint::StringAttrInfo;

constexpr std::string_view rowFormat = "%-30s %-40s %-40s %-12s\n";

void printHeading(Printer& printer) {
  printer.addFrills(rowFormat, "Interface", "Group", "Source", "Filter Mode");
  printer.addFrills(rowFormat, "---------", "-----", "------", "-----------");
  printer.addFrills("\n");
}

void printGroup(Printer& printer, StringAttrInfo const& interface, Group const& group) {
  Bexa::Ip6Addr::TextBuffer buffer;
  StringAttrInfo groupAddr("group", group.groupAddr().toChars(buffer));
  printer.startDictEntry(groupAddr);
  printer.startDict("sources");
  for (auto const& [address, source] : group.source()) {
    StringAttrInfo sourceAddr("source", address.toChars(buffer));
    printer.startDictEntry(sourceAddr);
    printer.addAttributes(rowFormat, interface, groupAddr, sourceAddr,
                          StringAttrInfo("filterMode", source->filterModeString()));
    printer.endDictEntry();
  }
  printer.endDict();
  printer.endDictEntry();
}

void printInterface(Printer& printer, OrderedIntf const& intf) {
  StringAttrInfo interface("interface", intf.intfId().stringValue());
  printer.startDictEntry(interface);
  printer.startDict("groups");
  for (auto const& [address, group] : intf.group())
    printGroup(printer, interface, *group);
  printer.endDict();
  printer.endDictEntry();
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

bool GroupRenderer::skipGroup(Bexa::IntfId intfId, Bexa::Ip6Addr const& groupAddr) const {
  return filteredOut(intfIdFilter_, intfId) ||
         (!groupAddrFilter_.isZero() && groupAddrFilter_ != groupAddr);
}

void GroupRenderer::readStatus() {
  OrderedIntfStatus& view = required(intfStatus_, "intfStatus");
  if (groupFilterType_ == groupFilterTypeNone)
    readMemberships(required(gmpStatus_, "gmpStatus"), view);
  else if (groupFilterType_ == groupFilterTypeStaticGroups)
    readGroups(required(staticStatus_, "staticStatus"), view);
  else
    readGroups(required(dynamicStatus_, "dynamicStatus"), view);
}

void GroupRenderer::readMemberships(Gmp::Glarn::Status const& status,
                                    OrderedIntfStatus& view) const {
  for (auto const& record : status.membership()) {
    auto const& key = record.key();
    if (skipGroup(key.intfId(), key.group().v6Addr()))
      continue;
    auto const group = view.intfIs(key.intfId())->groupIs(key.group().v6Addr());
    group->sourceIs(key.source().v6Addr())->filterModeIs(record.filterMode());
  }
}

void GroupRenderer::readGroups(Glarn::Status const& status, OrderedIntfStatus& view) const {
  for (auto const& record : status.group()) {
    auto const& key = record.key();
    if (skipGroup(key.intfId(), key.groupAddr()))
      continue;
    auto const group = view.intfIs(key.intfId())->groupIs(key.groupAddr());
    group->filterModeIs(record.filterMode());
    group->creationTimeIs(record.creationTime());
    group->expiryTimeIs(record.expiryTime());
    group->lastReporterIs(record.lastReporter());
    group->compatibilityVersionIs(record.compatibilityVersion());
  }
  for (auto const& record : status.source()) {
    auto const& key = record.key();
    if (skipGroup(key.intfId(), key.groupAddr()))
      continue;
    auto const group = view.intfIs(key.intfId())->groupIs(key.groupAddr());
    auto const source = group->sourceIs(key.sourceAddr());
    source->filterModeIs(record.filterMode());
    source->creationTimeIs(record.creationTime());
    source->expiryTimeIs(record.expiryTime());
  }
}

void GroupRenderer::render(std::uint32_t fd, std::uint32_t format) {
  ORVO_TRACE_TO(_defaultTraceHandle(), entryTraceLevel, "<Vrf:{}>render", vrfName_);
  printSections(ORVO_HERE, vrfName_, fd, format,
                {.read = [&] { readStatus(); },
                 .heading = printHeading,
                 .interfaces =
                     [&](Printer& printer) {
                       for (auto const& [intfId, intf] : intfStatus_->intf())
                         printInterface(printer, *intf);
                     }});
}

} // namespace Routing::Mld
