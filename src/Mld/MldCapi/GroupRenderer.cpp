#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/GroupRenderer.h>
#include <Tumo/Local.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>

namespace Routing::Mld {
namespace {

using cliprint::Printer;
using cliprint::StringAttrInfo;

/// The two halves of a row. Padding is most of the cost of printing, so the first half is formatted
/// once for all the sources of a group.
constexpr std::string_view groupColumns = "%-30s %-40s ";
constexpr std::string_view sourceColumns = "%-40s %-12s\n";

Glarn::GroupKey groupOf(Glarn::Group const& record) { return record.key(); }

Glarn::GroupKey groupOf(Glarn::Source const& record) {
  return {record.key().intfId(), record.key().groupAddr()};
}

Glarn::GroupKey groupOf(Gmp::Glarn::Membership const& record) {
  return {record.key().intfId(), record.key().group().v6Addr()};
}

/// Calls `copy` with each record that passes the filters, and with its group in the view.
///
/// The records are sorted first because in table order every step down the view's
/// trees would miss the cache, and a group's sources would end up all over the heap.
template <class Record>
void readTable(GroupRenderer const& renderer, ZetGlarn::ZetGlarnMap<Record> const& table,
               OrderedIntfStatus& view, auto const& copy) {
  // As large as the table, and gone with the render: on the heap it would be a big block between
  // the view's small ones, and freeing it would make the allocator sort through all of theirs.
  Tumo::Local<Record> records;
  auto position = table.begin();
  // A damaged header may give any size, but the capacity is what the first read has mapped.
  records.doResize(static_cast<std::uint32_t>(
      std::max<std::size_t>(std::min<std::size_t>(table.size(), table.capacity()), 1)));
  for (; position; ++position)
    if (auto const key = groupOf(*position); !renderer.skipGroup(key.intfId(), key.groupAddr()))
      records.push(*position);
  Record* const begin = &records.get(0);
  Record* const end = begin + records.members();
  // In hash order no comparison can be predicted, so the sort had better not branch on them.
  auto const byGroup = [](Record const& a, Record const& b) { return groupOf(a) < groupOf(b); };
  boost::sort::pdqsort_branchless(begin, end, byGroup);

  for (Record const* record = begin; record != end;) {
    auto const key = groupOf(*record);
    auto const group = view.intfIs(key.intfId())->groupIs(key.groupAddr());
    for (; record != end && groupOf(*record) == key; ++record)
      copy(*record, *group);
  }
}

void readMemberships(GroupRenderer const& renderer, Gmp::Glarn::Status const& status,
                     OrderedIntfStatus& view) {
  readTable(renderer, status.membership(), view, [](auto const& record, Group& group) {
    group.sourceIs(record.key().source().v6Addr())->filterModeIs(record.filterMode());
  });
}

void readGroups(GroupRenderer const& renderer, Glarn::Status const& status,
                OrderedIntfStatus& view) {
  readTable(renderer, status.group(), view, [](Glarn::Group const& record, Group& group) {
    group.filterModeIs(record.filterMode());
    group.creationTimeIs(record.creationTime());
    group.expiryTimeIs(record.expiryTime());
    group.lastReporterIs(record.lastReporter());
    group.compatibilityVersionIs(record.compatibilityVersion());
  });
  readTable(renderer, status.source(), view, [](Glarn::Source const& record, Group& group) {
    auto const source = group.sourceIs(record.key().sourceAddr());
    source->filterModeIs(record.filterMode());
    source->creationTimeIs(record.creationTime());
    source->expiryTimeIs(record.expiryTime());
  });
}

void printHeading(Printer& printer) {
  printer.addFrills(groupColumns, "Interface", "Group");
  printer.addFrills(sourceColumns, "Source", "Filter Mode");
  printer.addFrills(groupColumns, "---------", "-----");
  printer.addFrills(sourceColumns, "------", "-----------");
  printer.addFrills("\n");
}

void printGroup(Printer& printer, std::string_view intfName, Group const& group) {
  Bexa::Ip6Addr::TextBuffer buffer;
  std::string_view const groupText = group.groupAddr().toChars(buffer);
  std::string const rowStart = Printer::format(groupColumns, intfName, groupText);
  StringAttrInfo groupAddr("group", groupText);
  printer.startDictEntry(groupAddr);
  printer.startDict("sources");
  for (auto const& [address, source] : group.source()) {
    StringAttrInfo sourceAddr("source", address.toChars(buffer));
    printer.startDictEntry(sourceAddr);
    printer.addFrills("%s", rowStart);
    printer.addAttributes(sourceColumns, sourceAddr,
                          StringAttrInfo("filterMode", source->filterModeString()));
    printer.endDictEntry();
  }
  printer.endDict();
  printer.endDictEntry();
}

void printInterface(Printer& printer, OrderedIntf const& intf) {
  Zet::String const name = intf.intfId().stringValue();
  StringAttrInfo interface("interface", name);
  printer.startDictEntry(interface);
  printer.startDict("groups");
  for (auto const& [address, group] : intf.group())
    printGroup(printer, name, *group);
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
    readMemberships(*this, required(gmpStatus_, "gmpStatus"), view);
  else if (groupFilterType_ == groupFilterTypeStaticGroups)
    readGroups(*this, required(staticStatus_, "staticStatus"), view);
  else
    readGroups(*this, required(dynamicStatus_, "dynamicStatus"), view);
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
