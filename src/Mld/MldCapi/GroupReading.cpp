// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/GroupReading.h>
#include <Mld/MldCapi/GroupRenderer.h>
#include <Zet/HashMap.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include <endian.h>

namespace Routing::Mld {
namespace {

using cliprint::StringAttrInfo;
using Gmp::Glarn::FilterMode;

constexpr std::string_view groupColumns = "%-30s %-40s ";
/// A row: its group's half, already formatted, and the source's.
constexpr std::string_view rowColumns = "%s%-40s %-12s\n";

// A group's sources are printed in the order in which its map walks them, and the printed order is
// worked out here from that map's rule.
static_assert(std::is_same_v<Group::SourceMap, Zet::HashMap<Bexa::Ip6Addr, Zet::Ptr<Source>>>);

/// The text of a filter mode, made once, so that each row's holder need only point at it.
char const* modeText(FilterMode mode) {
  static Zet::String const texts[] = {valueToStrep(FilterMode::exclude),
                                      valueToStrep(FilterMode::include)};
  return texts[mode == FilterMode::include ? 1 : 0].c_str();
}

Glarn::GroupKey groupOf(Glarn::Group const& record) { return record.key(); }

Glarn::GroupKey groupOf(Glarn::Source const& record) {
  return {record.key().intfId(), record.key().groupAddr()};
}

Glarn::GroupKey groupOf(Gmp::Glarn::Membership const& record) {
  return {record.key().intfId(), record.key().group().v6Addr()};
}

Bexa::Ip6Addr sourceOf(Glarn::Source const& record) { return record.key().sourceAddr(); }

Bexa::Ip6Addr sourceOf(Gmp::Glarn::Membership const& record) {
  return record.key().source().v6Addr();
}

/// Where a record goes in the view: its group, as three numbers in the order of interfaces and
/// addresses, and its place among the records read, which keeps the records of a group in the
/// order the table gave them. Packed, since there is one for each record read.
struct [[gnu::packed, gnu::aligned(4)]] Place {
  __extension__ using Number = unsigned __int128;

  Place() = default;
  Place(Glarn::GroupKey const& key, std::uint32_t index)
      : intf(key.intfId().raw()),
        high(half(key.groupAddr(), 0)),
        low(half(key.groupAddr(), 1)),
        index(index) {}

  // In hash order no comparison can be predicted, so the sort had better not branch on them.
  [[gnu::always_inline]] static bool before(Place const& a, Place const& b) {
    Number const aGroup = Number{a.intf} << 64 | a.high;
    Number const bGroup = Number{b.intf} << 64 | b.high;
    Number const aRest = Number{a.low} << 32 | a.index;
    Number const bRest = Number{b.low} << 32 | b.index;
    return (aGroup < bGroup) | ((aGroup == bGroup) & (aRest < bRest));
  }
  bool sameGroup(Place const& other) const {
    return ((intf ^ other.intf) | (high ^ other.high) | (low ^ other.low)) == 0;
  }
  bool groupBefore(Place const& other) const {
    return intf != other.intf ? intf < other.intf
                              : (high != other.high ? high < other.high : low < other.low);
  }

  Bexa::IntfId intfId() const { return Bexa::IntfId::fromRaw(intf); }
  Bexa::Ip6Addr groupAddr() const {
    std::uint64_t const halves[] = {htobe64(high), htobe64(low)};
    Bexa::Ip6Addr::Bytes bytes;
    std::memcpy(bytes.data(), halves, sizeof halves);
    return Bexa::Ip6Addr(bytes);
  }

  /// Eight bytes of the address as a number, so that numbers compare as addresses do.
  static std::uint64_t half(Bexa::Ip6Addr const& address, std::size_t index) {
    std::uint64_t word = 0;
    std::memcpy(&word, address.bytes().data() + index * sizeof word, sizeof word);
    return be64toh(word);
  }

  std::uint64_t intf;
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t index;
};

static_assert(sizeof(Place) == 28);

/// The comparison is most of the sort, so it had better not be a call.
struct ViewOrder {
  [[gnu::always_inline]] bool operator()(Place const& a, Place const& b) const {
    return Place::before(a, b);
  }
};

/// The places of records in the order of the view.
///
/// The records are put in order because in table order each step down the view's trees would miss
/// the cache, and so would each row printed. Sorting their places moves half as many bytes as
/// sorting the records would.
template <class Record>
class Sorted {
public:
  explicit Sorted(Tumo::Local<Record> const& records) : records_(records) {
    places_.doResize(std::max(records.members(), 1U));
    for (std::uint32_t index = 0; index < records.members(); ++index)
      places_.push(Place(groupOf(records.get(index)), index));
    boost::sort::pdqsort_branchless(begin(), end(), ViewOrder());
  }

  Place const* begin() const { return places_.members() ? &places_.get(0) : nullptr; }
  Place const* end() const { return begin() + places_.members(); }
  Place* begin() { return places_.members() ? &places_.get(0) : nullptr; }
  Place* end() { return begin() + places_.members(); }

  /// The record at a place. They are visited out of their order in memory, so each is asked for
  /// well ahead.
  Record const& record(Place const* place) const {
    constexpr std::ptrdiff_t ahead = 16;
    if (end() - place > ahead)
      __builtin_prefetch(&records_.get(place[ahead].index));
    return records_.get(place->index);
  }
  Record const& at(std::uint32_t index) const { return records_.get(index); }

private:
  Tumo::Local<Record> const& records_;
  Tumo::Local<Place> places_;
};

/// The first place from this one on that lies outside the group.
Place const* pastGroup(Place const* place, Place const* end, Place const& group) {
  while (place != end && place->sameGroup(group))
    ++place;
  return place;
}

/// A source of the group being printed, with the rank by which the group's map would walk it.
struct Member {
  std::uint32_t rank;
  std::uint32_t index;
};

/// Prints the sources of one group, from its places in the sorted records, as the group's map would
/// walk them. Where two records give one source, the source is the later one's, as it would be had
/// both been read into the view.
template <class Record>
void printSources(GroupPrinter& printer, Sorted<Record> const& sorted, Place const* first,
                  Place const* last, std::vector<Member>& members) {
  members.clear();
  for (Place const* place = first; place != last; ++place)
    members.push_back({Zet::hashRank(sourceOf(sorted.record(place))), place->index});
  auto const addressOf = [&](Member const& member) { return sourceOf(sorted.at(member.index)); };
  std::sort(members.begin(), members.end(), [&](Member const& a, Member const& b) {
    if (a.rank != b.rank)
      return a.rank < b.rank;
    Bexa::Ip6Addr const aAddr = addressOf(a), bAddr = addressOf(b);
    return aAddr != bAddr ? aAddr < bAddr : a.index < b.index;
  });
  for (auto member = members.begin(); member != members.end(); ++member) {
    Bexa::Ip6Addr const address = addressOf(*member);
    if (member + 1 != members.end() && addressOf(member[1]) == address)
      continue;
    printer.source(address, sorted.at(member->index).filterMode());
  }
}

/// The groups and sources of both lists, merged into one dictionary of interfaces.
template <class Record>
void printMerged(GroupPrinter& printer, Sorted<Glarn::Group> const& groups,
                 Sorted<Record> const& sources) {
  Place const* group = groups.begin();
  Place const* source = sources.begin();
  std::vector<Member> members;
  std::optional<std::uint64_t> intf;
  while (group != groups.end() || source != sources.end()) {
    bool const fromGroups =
        source == sources.end() || (group != groups.end() && group->groupBefore(*source));
    Place const next = fromGroups ? *group : *source;
    if (intf != next.intf) {
      if (intf)
        printer.end();
      printer.startIntf(next.intfId());
      intf = next.intf;
    }
    printer.startGroup(next.groupAddr());
    group = pastGroup(group, groups.end(), next);
    Place const* const first = source;
    source = pastGroup(source, sources.end(), next);
    printSources(printer, sources, first, source, members);
    printer.end();
  }
  if (intf)
    printer.end();
}

template <class Record>
void readTable(GroupRenderer const& renderer, ZetGlarn::ZetGlarnMap<Record> const& table,
               Tumo::Local<Record>& records) {
  // Read in the order of their places, which is all over the region: in small pages nearly every
  // read would first have to look for its page.
  records.preferHugePages();
  auto position = table.begin();
  // A damaged header may give any size, but the capacity is what the first read has mapped.
  auto const expected = static_cast<std::uint32_t>(
      std::max<std::size_t>(std::min<std::size_t>(table.size(), table.capacity()), 1));
  records.doResize(expected);
  for (; position; ++position) {
    auto const key = groupOf(*position);
    if (!renderer.skipGroup(key.intfId(), key.groupAddr()))
      records.push(*position);
  }
}

/// Calls `copy` with each record and its group in the view, a group's records in the order read.
template <class Record>
void addEach(Tumo::Local<Record> const& records, OrderedIntfStatus& view, auto const& copy) {
  if (records.members() == 0)
    return;
  Sorted<Record> const sorted(records);
  for (Place const* place = sorted.begin(); place != sorted.end();) {
    auto const group = view.intfIs(place->intfId())->groupIs(place->groupAddr());
    for (Place const* const last = pastGroup(place, sorted.end(), *place); place != last; ++place)
      copy(sorted.record(place), *group);
  }
}

} // namespace

void GroupPrinter::startIntf(Bexa::IntfId intfId) {
  intfName_ = intfId.stringValue();
  StringAttrInfo interface("interface", intfName_);
  printer_.startDictEntry(interface);
  printer_.startDict("groups");
}

void GroupPrinter::startGroup(Bexa::Ip6Addr const& groupAddr) {
  Bexa::Ip6Addr::TextBuffer buffer;
  std::string_view const groupText = groupAddr.toChars(buffer);
  rowStart_ = cliprint::Printer::format(groupColumns, intfName_, groupText);
  StringAttrInfo group("group", groupText);
  printer_.startDictEntry(group);
  printer_.startDict("sources");
}

void GroupPrinter::source(Bexa::Ip6Addr const& sourceAddr, FilterMode filterMode) {
  Bexa::Ip6Addr::TextBuffer buffer;
  StringAttrInfo source("source", sourceAddr.toChars(buffer));
  printer_.startDictEntry(source);
  StringAttrInfo const mode("filterMode", modeText(filterMode));
  printer_.addFrills(rowColumns, rowStart_, source, mode);
  printer_.addAttributesJson(source, mode);
  printer_.endDictEntry();
}

void GroupPrinter::end() {
  printer_.endDict();
  printer_.endDictEntry();
}

void GroupPrinter::print(OrderedIntfStatus const& view) {
  for (auto const& [intfId, intf] : view.intf()) {
    startIntf(intfId);
    for (auto const& [groupAddr, group] : intf->group()) {
      startGroup(groupAddr);
      for (auto const& [sourceAddr, member] : group->source())
        source(sourceAddr, member->filterMode());
      end();
    }
    end();
  }
}

GroupReading::GroupReading(GroupRenderer const& renderer) {
  GroupFilterType const type = renderer.groupFilterType();
  if (type == groupFilterTypeNone) {
    readTable(renderer, required(renderer.gmpStatus(), "gmpStatus").membership(), memberships_);
    return;
  }
  Glarn::Status const& status = type == groupFilterTypeStaticGroups
                                    ? required(renderer.staticStatus(), "staticStatus")
                                    : required(renderer.dynamicStatus(), "dynamicStatus");
  readTable(renderer, status.group(), groups_);
  readTable(renderer, status.source(), sources_);
}

void GroupReading::print(GroupPrinter& printer) const {
  Sorted<Glarn::Group> const groups(groups_);
  if (memberships_.members() != 0)
    printMerged(printer, groups, Sorted<Gmp::Glarn::Membership>(memberships_));
  else
    printMerged(printer, groups, Sorted<Glarn::Source>(sources_));
}

void GroupReading::addTo(OrderedIntfStatus& view) const {
  addEach(memberships_, view, [](Gmp::Glarn::Membership const& record, Group& group) {
    group.sourceIs(record.key().source().v6Addr())->filterModeIs(record.filterMode());
  });
  addEach(groups_, view, [](Glarn::Group const& record, Group& group) {
    group.filterModeIs(record.filterMode());
    group.creationTimeIs(record.creationTime());
    group.expiryTimeIs(record.expiryTime());
    group.lastReporterIs(record.lastReporter());
    group.compatibilityVersionIs(record.compatibilityVersion());
  });
  addEach(sources_, view, [](Glarn::Source const& record, Group& group) {
    auto const source = group.sourceIs(record.key().sourceAddr());
    source->filterModeIs(record.filterMode());
    source->creationTimeIs(record.creationTime());
    source->expiryTimeIs(record.expiryTime());
  });
}

} // namespace Routing::Mld
