// SPDX-License-Identifier: Apache-2.0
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
/// A row: its group's half, already formatted, and the source's.
constexpr std::string_view rowColumns = "%s%-40s %-12s\n";

Glarn::GroupKey groupOf(Glarn::Group const& record) { return record.key(); }

Glarn::GroupKey groupOf(Glarn::Source const& record) {
  return {record.key().intfId(), record.key().groupAddr()};
}

Glarn::GroupKey groupOf(Gmp::Glarn::Membership const& record) {
  return {record.key().intfId(), record.key().group().v6Addr()};
}

/// Where a record stands in the order of the view: its group, and its place among the records read.
struct Place {
  // In hash order no comparison can be predicted, so the sort had better not branch on them.
  [[gnu::always_inline]] static bool before(Place const& a, Place const& b) {
    bool const sameIntf = a.intfId == b.intfId;
    return sameIntf ? a.groupAddr < b.groupAddr : a.intfId < b.intfId;
  }
  bool sameGroup(Place const& other) const {
    return intfId == other.intfId && groupAddr == other.groupAddr;
  }

  Bexa::IntfId intfId;
  Bexa::Ip6Addr groupAddr;
  std::uint32_t index;
};

/// Calls `copy` with each record that passes the filters, and with its group in the view.
///
/// The records are put in order first because in table order every step down the view's trees
/// would miss the cache, and a group's sources would end up all over the heap. Sorting their places
/// moves half as many bytes as sorting the records would.
template <class Record>
void readTable(GroupRenderer const& renderer, ZetGlarn::ZetGlarnMap<Record> const& table,
               OrderedIntfStatus& view, auto const& copy) {
  // As large as the table, and gone with the render: on the heap they would be big blocks between
  // the view's small ones, and freeing them would make the allocator sort through all of theirs.
  Tumo::Local<Record> records;
  Tumo::Local<Place> places;
  // Read in the order of their places, which is all over the region: in small pages nearly every
  // read would first have to look for its page.
  records.preferHugePages();
  auto position = table.begin();
  // A damaged header may give any size, but the capacity is what the first read has mapped.
  auto const expected = static_cast<std::uint32_t>(
      std::max<std::size_t>(std::min<std::size_t>(table.size(), table.capacity()), 1));
  records.doResize(expected);
  places.doResize(expected);
  for (; position; ++position) {
    auto const key = groupOf(*position);
    if (!renderer.skipGroup(key.intfId(), key.groupAddr())) {
      places.push({key.intfId(), key.groupAddr(), records.members()});
      records.push(*position);
    }
  }
  if (records.members() == 0)
    return;
  Place* const begin = &places.get(0);
  Place* const end = begin + places.members();
  boost::sort::pdqsort_branchless(
      begin, end, [](Place const& a, Place const& b) { return Place::before(a, b); });

  // The records are visited out of their order in memory, so each is asked for well ahead.
  constexpr std::ptrdiff_t ahead = 16;
  auto const record = [&](Place const* place) -> Record const& {
    if (end - place > ahead)
      __builtin_prefetch(&records.get(place[ahead].index));
    return records.get(place->index);
  };
  for (Place const* place = begin; place != end;) {
    auto const key = groupOf(record(place));
    auto const group = view.intfIs(key.intfId())->groupIs(key.groupAddr());
    Place const* const first = place;
    for (; place != end && place->sameGroup(*first); ++place)
      copy(record(place), *group);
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
    StringAttrInfo const filterMode("filterMode", source->filterModeString());
    printer.addFrills(rowColumns, rowStart, sourceAddr, filterMode);
    printer.addAttributesJson(sourceAddr, filterMode);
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
