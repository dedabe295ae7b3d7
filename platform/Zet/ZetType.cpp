// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/GenericIf.h>
#include <Zet/ZetType.h>

#include <algorithm>

namespace Zet {

namespace {

// Built on first use, so a static TypeRegistration in another source file can register before this
// file's statics are set up. A registration that fills it finishes construction later and is thus
// destroyed earlier, while the vector still exists.
std::vector<ZetType const*>& registry() {
  static std::vector<ZetType const*> types;
  return types;
}

ZetType const* findType(std::string_view name) {
  auto const found = std::ranges::find(registry(), name, &ZetType::name);
  return found == registry().end() ? nullptr : *found;
}

} // namespace

bool ZetType::isA(ZetType const& other) const {
  // A value's descriptor comes from a template, so a host and a library that it loads may each
  // have a copy.
  if (this == &other || (!isObject() && size == other.size && name == other.name))
    return true;
  // Climbs one base at a time until a descriptor matches, or gives false at a null base. Objects
  // match by address alone; the comparison by name and size is for values.
  return base && base->isA(other);
}

// A row matches by either identifier or name, and the first match wins. The result points into the
// descriptor's own table.
Attribute const* ZetType::findAttribute(AttributeRef attribute) const {
  auto const found = std::ranges::find_if(attributes, [&](Attribute const& row) {
    return row.id == attribute.id || row.name == attribute.name;
  });
  return found == attributes.end() ? nullptr : &*found;
}

Attribute const& ZetType::attribute(AttributeRef attribute) const {
  if (Attribute const* const found = findAttribute(attribute))
    return *found;
  // A reference made from an identifier has a name with null data(). Testing that, and not
  // empty(), reports a lookup of "" as one by name.
  if (attribute.name.data())
    Orvo::raise<RangeException>("{} has no attribute named '{}'", name, attribute.name);
  Orvo::raise<RangeException>("{} has no attribute with identifier {}", name, attribute.id);
}

Generic ZetType::construct(Arguments const& arguments, bool isConst) const {
  if (!genericIfFromCtorArgs)
    Orvo::raise<OpNotSupportedException>("{} cannot be constructed by name", name);
  return genericIfFromCtorArgs(arguments, isConst);
}

Generic ZetType::parse(String const& text, bool isConst) const {
  if (!FromStrRep)
    Orvo::raise<OpNotSupportedException>("{} cannot be read from a text", name);
  return FromStrRep(text, isConst);
}

// Stores the address, so the descriptor must outlive its registration. Registering the same
// descriptor again changes nothing and is not counted: a single typeNodeDel removes it.
void typeNodeIs(ZetType const& type) {
  ZetType const* const existing = findType(type.name);
  if (!existing)
    registry().push_back(&type);
  else if (existing != &type)
    Orvo::raise<NameInUseException>("another type is registered as {}", type.name);
}

// Matches by address, so an unregistered descriptor is ignored, even if its name is registered.
void typeNodeDel(ZetType const& type) { std::erase(registry(), &type); }

ZetType const& typeNode(std::string_view name) {
  ZetType const* const type = findType(name);
  if (!type)
    Orvo::raise<RangeException>("no type is registered as '{}'", name);
  return *type;
}

// This is the live list, so registering or removing a type can invalidate iterators into it.
std::vector<ZetType const*> const& typeNodes() { return registry(); }

// The pointers are copied because the initializer list's array does not outlast the construction,
// and the destructor needs them.
TypeRegistration::TypeRegistration(std::initializer_list<ZetType const*> types) : types_(types) {
  for (ZetType const* const type : types_)
    typeNodeIs(*type);
}

TypeRegistration::~TypeRegistration() {
  for (ZetType const* const type : types_)
    typeNodeDel(*type);
}

} // namespace Zet
