// SPDX-License-Identifier: Apache-2.0
// What peers and hosts rely on in each type: its place in the registry, its hooks, and the
// identifiers, kinds and initial values of its attributes.

#include <Mld/MldConfig.h>
#include <Mld/MldQuerier.h>
#include <Mld/MldStatus.h>
#include <Zet/GenericValue.h>

#include <gmock/gmock.h>

#include <map>
#include <regex>
#include <set>

namespace Routing::Mld {
namespace {

using Zet::Attribute;
using Zet::Generic;
using Zet::ZetType;

// The expected text of the whole registry, compared in one piece. A type's line gives its flag
// word, name, first constructor argument and the hooks it has. Under it stand the rows it owns:
// identifier, flag word, name, argument, value type, key, and after the equals sign what a freshly
// made object holds. Types stand in the order in which Zet::typeNodes() yields them, so a block
// added here must go where the registry puts it, not where the alphabet would.
constexpr char const* catalogue = R"(
entity ConfigIntf(intfId: IntfId) factory
  258 key intfId: IntfId
  259 logged value enabled: bool = false
  260 logged child staticConfig: StaticConfig
  261 logged value staticAccessList: String = .no-static-access-list
  262 constant staticAccessListDefault: String = .no-static-access-list
  263 logged child querierConfig(name: Name): QuerierConfig
local IntfConfigByVrf factory iterators
  130 members intfConfig(vrfName: VrfName): VrfIntfConfig by vrfName VrfName
entity VrfClearConfig(vrfName: VrfName) factory
  258 key vrfName: VrfName
  259 logged value groupAddr: Ip6Addr = ::
  260 logged value sourceAddr: Ip6Addr = ::
  261 logged value intfId: IntfId
  262 logged value clearMembershipRequestTime: double = 0
  263 logged value clearStatsRequestTime: double = 0
local IntfClearConfig(intfId: IntfId) factory
  130 key intfId: IntfId
  131 value groupAddr: Ip6Addr = ::
  132 value sourceAddr: Ip6Addr = ::
  133 value clearMembershipRequestTime: double = 0
  134 value clearStatsRequestTime: double = 0
entity StaticGroupConfig(name: Name) factory iterators
  258 logged members sourceByGroup(groupAddr: Ip6Addr): SourceByGroup by groupAddr Ip6Addr
entity ClearConfigByVrf(name: Name) factory root iterators
  258 logged members clearConfig(vrfName: VrfName): VrfClearConfig by vrfName VrfName
entity SourceByGroup(groupAddr: Ip6Addr) iterators
  258 key groupAddr: Ip6Addr = ::
  259 logged values sourceAddr: bool by Ip6Addr
local StaticGroupConfigByUser factory iterators
  130 value initialized: bool = false
  131 references staticGroupConfig: StaticGroupConfig by name Name
entity IntfConfig(name: Name) factory root iterators
  258 logged members configIntf(intfId: IntfId): ConfigIntf by intfId IntfId
local IntfClearConfigColl factory iterators
  130 members clearConfig(intfId: IntfId): IntfClearConfig by intfId IntfId
local VrfIntfConfig(vrfName: VrfName) factory iterators
  130 key vrfName: VrfName
  131 references configIntf: ConfigIntf by intfId IntfId
entity StaticConfig
  258 logged child staticGroupConfig(name: Name): StaticGroupConfig
local Intf(intfId: IntfId) iterators
  130 key intfId: IntfId
  131 value ipAddr: Ip6Addr = ::
  132 rekeyed members groupStatus(groupType: GroupType): GroupStatus by preference GroupType = 2
  133 child querierStatus: QuerierStatus = QuerierStatus
  134 operation handleInitialized
local Source(sourceAddr: Ip6Addr) factory
  130 key sourceAddr: Ip6Addr = ::
  131 value creationTime: double = 0
  132 value expiryTime: double = 0
  133 value filterMode: FilterMode = include
  134 derived filterModeString: String = include
local GroupStatus(groupType: GroupType) factory iterators
  130 key groupType: GroupType = staticGroup
  131 key alias preference: GroupType = staticGroup
  132 members group(groupAddr: Ip6Addr): Group by groupAddr Ip6Addr
enumeration GroupType
  0 enumerator staticGroup: GroupType
  1 enumerator dynamicGroup: GroupType
local Group(groupAddr: Ip6Addr) factory iterators
  130 key groupAddr: Ip6Addr = ::
  131 value filterMode: FilterMode = include
  132 value creationTime: double = 0
  133 value expiryTime: double = 0
  134 value lastReporter: Ip6Addr = ::
  135 value compatibilityVersion: MldVersion = versionUnknown
  136 members source(sourceAddr: Ip6Addr): Source by sourceAddr Ip6Addr
entity VrfClearStatus(vrfName: VrfName) factory
  258 key vrfName: VrfName
  259 logged value lastMembershipClearTime: double = 0
  260 logged value lastStatsClearTime: double = 0
entity ClearStatusByVrf(name: Name) factory root iterators
  258 logged members clearStatus(vrfName: VrfName): VrfClearStatus by vrfName VrfName
local IntfStatusByVrf factory iterators
  130 members intfStatus(vrfName: VrfName): IntfStatus by vrfName VrfName
local IntfStatus(vrfName: VrfName) iterators
  130 key vrfName: VrfName
  131 members intf(intfId: IntfId): Intf by intfId IntfId
  132 values initialized: bool by GroupType
  133 derived isInitialized: bool = false
enumeration MldVersion
  0 enumerator versionUnknown: MldVersion
  1 enumerator version1: MldVersion
  2 enumerator version2: MldVersion
entity QuerierConfig(name: Name) factory
  258 logged value robustness: U32 = 2
  259 constant robustnessDefault: U32 = 2
  260 logged value queryInterval: double = 125
  261 constant queryIntervalDefault: double = 125
  262 logged value queryResponseInterval: double = 10
  263 constant queryResponseIntervalDefault: double = 10
  264 logged value startupQueryInterval: double = 0
  265 constant startupQueryIntervalDefault: double = 0
  266 logged value startupQueryCount: U32 = 2
  267 alias startupQueryCountDefault: U32 = 2
  268 logged value lastListenerQueryInterval: double = 1
  269 constant lastListenerQueryIntervalDefault: double = 1
  270 logged value querierVersion: MldVersion = version2
  271 constant querierVersionDefault: MldVersion = version2
  272 logged value lastListenerQueryCount: U32 = 2
  273 alias lastListenerQueryCountDefault: U32 = 2
  274 derived lastListenerQueryTime: double = 2
  275 logged value addRandomDelayToTimer: bool = false
local QuerierStatus factory
  130 value state: QuerierState = querierStateInitial
  131 value querierVersion: MldVersion = versionUnknown
  132 constant querierVersionDefault: MldVersion = versionUnknown
  133 value creationTime: double = 0
  134 value electedQuerierAddr: Ip6Addr = ::
  135 value robustness: U32 = 2
  136 constant robustnessDefault: U32 = 2
  137 value queryInterval: double = 125
  138 constant queryIntervalDefault: double = 125
  139 value queryResponseInterval: double = 10
  140 constant queryResponseIntervalDefault: double = 10
  141 value startupQueryInterval: double = 31.25
  142 derived startupQueryIntervalDefault: double = 31.25
  143 derived mali: double = 260
  144 derived otherQuerierPresentTimeout: double = 255
  145 derived olderHostPresentTimeout: double = 260
  146 value generalQueryExpiryTime: double = 0
  147 value otherQuerierExpiryTime: double = 0
  148 value v1GeneralQueriesSent: U32 = 0
  149 value v1GSQueriesSent: U32 = 0
  150 value v2GeneralQueriesSent: U32 = 0
  151 value v2GSQueriesSent: U32 = 0
  152 value v2GSSQueriesSent: U32 = 0
  153 derived totalGeneralQueriesSent: U32 = 0
  154 value v1GeneralQueriesReceived: U32 = 0
  155 value v1GSQueriesReceived: U32 = 0
  156 value v2GeneralQueriesReceived: U32 = 0
  157 value v2GSQueriesReceived: U32 = 0
  158 value v2GSSQueriesReceived: U32 = 0
  159 value v1ReportsReceived: U32 = 0
  160 value v2ReportsReceived: U32 = 0
  161 value v1DonesReceived: U32 = 0
  162 value errorPacketsReceived: U32 = 0
  163 value otherPacketsReceived: U32 = 0
  164 value mcastBoundaryPktsReceived: U32 = 0
enumeration QuerierState
  0 enumerator querierStateInitial: QuerierState
  1 enumerator querierStateQuerier: QuerierState
  2 enumerator querierStateNonQuerier: QuerierState
)";

// Gives the catalogue's word for each exact combination of flags. The lookups use at(), so a type
// or row whose flags are not listed raises instead of printing something vague. Each logged word's
// flags are the plain word's plus 0x100, as 0xb80002ff for a value and 0xb80003ff for a logged
// value.
std::map<std::uint32_t, char const*> const flagWords{
    {0x82ffff, "entity"},
    {0xffff, "local"},
    {0x11ffff, "enumeration"},
    {0x508000ff, "enumerator"},
    {0x580002ff, "key"},
    {0x500000ff, "key alias"},
    {0x500800ff, "constant"},
    {0x100000ff, "derived"},
    {0x300000ff, "alias"},
    {0x101000ff, "operation"},
    {0xb80002ff, "value"},
    {0xb80003ff, "logged value"},
    {0xb92002ff, "child"},
    {0xb92003ff, "logged child"},
    {0xb9210200, "members"},
    {0xb9210300, "logged members"},
    {0xb80102ff, "values"},
    {0xb80103ff, "logged values"},
    {0xb92102ff, "rekeyed members"},
    {0xb82102ff, "references"},
};

// Carries the model's object types as a pack, so that one expansion covers them all. The catalogue
// test prints just the registered types that it finds in objects() or adds by hand, so a new type
// must join the list below to be compared.
template <class... T>
struct Types {
  /// An object of each type, made from default arguments.
  static std::map<ZetType const*, Generic> objects() {
    // The key is the address of the type's descriptor, the same pointer that the registry yields,
    // so a lookup goes by identity and not by name.
    return {{&T::_zetType, Zet::wrap(make<T>())}...};
  }

  template <class U>
  static Zet::Ptr<U> make() {
    // Unpacks a default-made tuple of the constructor's arguments into the allocation. For Group
    // that is one default address, which is why the catalogue shows its groupAddr as two colons; a
    // type without arguments gets an empty tuple.
    return std::apply([](auto const&... args) { return Zet::allocate<U>(args...); },
                      Zet::ConstructorArguments<U>());
  }

  // Hands over the typed table beside the descriptor, because a row there still has its own C++
  // type, and with it the pointers that the check below compares.
  static void forEachTable(auto const& check) { (check(T::_zetType, T::attributes), ...); }
};

using ObjectTypes =
    Types<ClearConfigByVrf, ClearStatusByVrf, ConfigIntf, Group, GroupStatus, Intf, IntfClearConfig,
          IntfClearConfigColl, IntfConfig, IntfConfigByVrf, IntfStatus, IntfStatusByVrf,
          QuerierConfig, QuerierStatus, Source, SourceByGroup, StaticConfig, StaticGroupConfig,
          StaticGroupConfigByUser, VrfClearConfig, VrfClearStatus, VrfIntfConfig>;

// Prints the first parameter alone, as "(intfId: Bexa::IntfId)" before the qualifiers are removed.
// Further parameters would not show in the catalogue.
std::string textOf(std::span<Zet::Parameter const> parameters) {
  // An empty span must be caught here, since element 0 of it may not be read.
  return parameters.empty() ? ""
                            : fmt::format("({}: {})", parameters[0].name, parameters[0].type->name);
}

// Tells what a fresh object holds for a row, or an empty string when there is nothing to show; the
// caller then leaves out the equals sign as well.
std::string initialValue(Attribute const& attribute, Generic const& object) {
  // Enumerations are passed with a null object, and an operation such as handleInitialized has no
  // value type.
  if (!object || !attribute.valueType) {
    return "";
  }
  // A collection is shown by its size, because reading an element would need a key. The two groups
  // that an Intf starts with print as "= 2", while an empty collection prints nothing.
  if (attribute.keyType) {
    return object->count(attribute.id) ? std::to_string(object->count(attribute.id)) : "";
  }
  // A child that has not been made reads as null and so shows no initial value. That tells
  // querierConfig, absent at first, from querierStatus, which an Intf has from the start.
  Generic const value = object->get(attribute.id);
  return value ? value->strRep().str() : "";
}

std::string textOf(Attribute const& attribute, Generic const& object) {
  std::string text = fmt::format("  {} {} {}{}", attribute.id, flagWords.at(attribute.flags),
                                 attribute.name, textOf(attribute.arguments));
  if (attribute.valueType) {
    text += fmt::format(": {}", attribute.valueType->name);
  }
  if (attribute.keyType) {
    // Some collections are keyed by an attribute of their members and others by a bare type: "by
    // groupAddr Ip6Addr" against "by Ip6Addr". In the second case keyAttribute is null and must
    // not be formatted.
    text += attribute.keyAttribute ? fmt::format(" by {} ", attribute.keyAttribute) : " by ";
    text += attribute.keyType->name;
  }
  std::string const initial = initialValue(attribute, object);
  return text + (initial.empty() ? "" : " = " + initial) + "\n";
}

std::string textOf(ZetType const& type, Generic const& object) {
  std::string text =
      fmt::format("{} {}{}{}{}{}\n", flagWords.at(type.flags), type.name,
                  textOf(type.constructorArguments), type.genericIfFromCtorArgs ? " factory" : "",
                  type.newEntityForDir ? " root" : "", type.genericIfIterator ? " iterators" : "");
  for (Attribute const& attribute : type.attributes) {
    // Rows taken over from a base have another owner and are left out here; the next test looks at
    // them once, through StaticConfig.
    text += attribute.owner == &type ? textOf(attribute, object) : "";
  }
  return text;
}

TEST(ModelTypes, AreRegisteredAsTheCatalogueSays) {
  auto objects = ObjectTypes::objects();
  // The catalogue states 0 for this attribute, so the test sets it and does not depend on what
  // construction left there.
  objects[&QuerierStatus::_zetType]->set("creationTime", {Zet::wrap(0.0)});
  // Enumerations have no object to make. A null entry still makes contains() true below, so that
  // their enumerators are printed without initial values.
  objects[Zet::typeOf<GroupType>()] = nullptr;
  objects[Zet::typeOf<MldVersion>()] = nullptr;
  objects[Zet::typeOf<QuerierStatus::QuerierState>()] = nullptr;
  // The raw string begins with the line break after its opening parenthesis, and the built text
  // has to match it.
  std::string text = "\n";
  // The registry may also hold types from outside the model. Asking contains() first skips those,
  // and keeps operator[] from adding entries for them.
  for (ZetType const* const type : Zet::typeNodes()) {
    text += objects.contains(type) ? textOf(*type, objects[type]) : "";
  }
  // Removes each word that is followed by two colons, so "Routing::Mld::IntfConfig" becomes
  // "IntfConfig". The address "::" survives because no word character stands directly before it.
  EXPECT_EQ(std::regex_replace(text, std::regex("\\w+::"), ""), catalogue);
}

TEST(ModelTypes, AnEntityBeginsWithTheInheritedAttributes) {
  std::vector<std::string> rows;
  // The descriptor's span starts with the inherited rows, in table order and not in order of
  // identifier: 141 comes before 138. Taking first(5) requires that at least five rows exist.
  for (Attribute const& row : StaticConfig::_zetType.attributes.first(5)) {
    // Flags are printed in hexadecimal without a prefix, and names keep their qualifiers, unlike
    // in the catalogue.
    rows.push_back(fmt::format("{} {} {} {:x}", row.id, row.name, row.valueType->name, row.flags));
  }
  EXPECT_THAT(rows,
              testing::ElementsAre("130 name Zet::Name 180002ff", "141 fullName Zet::Name 100000ff",
                                   "138 parent Zet::Entity 382002ff",
                                   "139 parentAttrName Zet::String 100000ff",
                                   "143 entity Zet::Entity 102100ff"));
}

// The slip to expect when a row is copied to make the next.
TEST(ModelTypes, NoTwoRowsShareAFieldOrAHandler) {
  ObjectTypes::forEachTable([](ZetType const& type, auto const& table) {
    // Made anew for each type, so only rows of one table are held against each other. The letter
    // in the key keeps a field and a handler with equal bytes from counting as a repeat.
    std::set<std::pair<char, std::string>> seen;
    auto const note = [&](char what, char const* name, auto pointer) {
      // Pointers to members of different types have no common type to compare or sort by, so their
      // bytes are used as the key. The pointer is taken by value, which gives the cast an object
      // of exactly that size to read.
      std::string const bytes(reinterpret_cast<char const*>(&pointer), sizeof pointer);
      // The second part of emplace's result is false when the same bytes were already there, and
      // the message then names the later of the two rows.
      EXPECT_TRUE(seen.emplace(what, bytes).second) << type.name << "::" << name;
    };
    auto const check = [&](auto const& row) {
      // Decided for each row type while compiling. Rows without a field member are passed over,
      // and the two calls below are not even instantiated for them.
      if constexpr (requires { row.field; }) {
        note('f', row.name, row.field);
        note('h', row.name, row.handler);
      }
    };
    // The rows differ in type, so the check has to be a generic lambda that is instantiated for
    // each of them.
    Zet::forEachRow(table, check);
  });
}

} // namespace
} // namespace Routing::Mld
