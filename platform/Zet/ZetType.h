// SPDX-License-Identifier: Apache-2.0
#pragma once

// Type descriptors, and the registry in which a host finds them by name. A descriptor is constant
// data. `describe`, in `Reflection.h`, derives one from a type's table of attributes.

#include <Zet/PtrInterface.h>
#include <Zet/String.h>

#include <boost/container/small_vector.hpp>

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace Zet {

class CollectionIterator;
class Dir;
class Entity;
class GenericIf;
class GenericReactor;
struct AttributeOp;
namespace NboAttrLog {
class Decoder;
class Out;
struct Schema;
} // namespace NboAttrLog

/// A value or an object of any type. Null stands for no object, and for no result.
using Generic = Ptr<GenericIf const>;
using Arguments = boost::container::small_vector<Generic, 8>;

struct Parameter {
  char const* name;
  ZetType const* type;
};

/// One attribute of a type, or one enumerator, with its value as identifier.
struct Attribute {
  char const* name;
  AttributeId id;
  ZetType const* owner;
  /// Of a collection, the members' type; of an operation, the result's, or null.
  ZetType const* valueType = nullptr;
  /// Null unless this is a collection.
  ZetType const* keyType = nullptr;
  /// The attribute of a collection's members that holds their key, if they have one.
  char const* keyAttribute = nullptr;
  /// Those of an operation, or of the constructor of a child or member.
  std::span<Parameter const> arguments = {};
  std::uint32_t flags = 0;
};

/// An attribute as a host names it: by name or by identifier.
struct AttributeRef {
  AttributeRef(char const* name) : name(name) {}
  AttributeRef(std::string_view name) : name(name) {}
  AttributeRef(AttributeId id) : id(id) {}

  std::string_view name;
  AttributeId id = -1;
};

namespace TypeFlags {
inline constexpr std::uint32_t entity = 0x82ffff;
inline constexpr std::uint32_t localObject = 0xffff;
inline constexpr std::uint32_t enumeration = 0x11ffff;
inline constexpr std::uint32_t value = 0x10ffff;
} // namespace TypeFlags

struct ZetType {
  bool isObject() const { return FromPtrInterface != nullptr; }
  /// Whether this is the other type or derives from it.
  bool isA(ZetType const& other) const;

  Attribute const* findAttribute(AttributeRef attribute) const;
  /// Raises the range exception where `findAttribute` gives null.
  Attribute const& attribute(AttributeRef attribute) const;

  /// A new object or record. Raises if the type cannot be made by name or the arguments are wrong.
  Generic construct(Arguments const& arguments = {}, bool isConst = false) const;
  /// A value read from its text form. An object has none.
  Generic parse(String const& text, bool isConst = false) const;

  std::string_view name;
  std::size_t size = 0;
  ZetType const* base = nullptr;
  /// Those of the base come first.
  std::span<Attribute const> attributes = {};
  std::span<Parameter const> constructorArguments = {};
  std::uint32_t flags = 0;

  // The hooks. Each is null where the type has no use for it. `object` is the address of a value,
  // or of an object's `PtrInterface`.

  Ptr<Entity> (*newEntityForDir)(Name const& name, Dir* directory) = nullptr;
  Generic (*FromPtrInterface)(PtrInterface const* object, bool isConst) = nullptr;
  /// Wraps a copy, or the default value for null.
  Generic (*FromVoidPointer)(void const* value, bool isConst) = nullptr;
  Generic (*genericIfFromCtorArgs)(Arguments const& arguments, bool isConst) = nullptr;
  Generic (*FromStrRep)(String const& text, bool isConst) = nullptr;
  /// Sets `notHandled` for an attribute that is not the type's own.
  Generic (*genericIfAttributeOp)(void* object, bool isConst, AttributeOp const& op,
                                  Generic const& index, Arguments const& arguments,
                                  bool* notHandled) = nullptr;
  /// Both give null for an attribute that is not one of the type's own collections.
  std::unique_ptr<CollectionIterator> (*genericIfIterator)(void* object,
                                                           Attribute const& attribute) = nullptr;
  std::unique_ptr<CollectionIterator> (*genericIfIteratorKey)(void* object,
                                                              Attribute const& attribute,
                                                              Generic const& key) = nullptr;
  Ptr<PtrInterface::NotifieeConst> (*genericIfNotifiee)(GenericReactor* reactor) = nullptr;

  /// Reads the constructor arguments off an entity-creation record.
  Ptr<Entity> (*newEntityForAttrLog)(NboAttrLog::Decoder& payload) = nullptr;
  /// Puts a child or member on a log on which its parent is already.
  void (*childAttrLogIs)(ZetType const* type, char const* attrName, Ptr<PtrInterface> const& child,
                         Ptr<NboAttrLog::Out> const& out) = nullptr;
  NboAttrLog::Schema const* attrLogSchema = nullptr;
};

/// Registers a type. Raises the name-in-use exception if another has its name.
void typeNodeIs(ZetType const& type);
void typeNodeDel(ZetType const& type);

/// The registered type of this name. Raises the range exception if there is none.
ZetType const& typeNode(std::string_view name);
/// The registered types, in the order of their registration.
std::vector<ZetType const*> const& typeNodes();

/// Keeps types registered while it exists. As a static, that is while their library is loaded.
class TypeRegistration {
public:
  TypeRegistration(std::initializer_list<ZetType const*> types);
  TypeRegistration(TypeRegistration const&) = delete;
  TypeRegistration& operator=(TypeRegistration const&) = delete;
  ~TypeRegistration();

private:
  std::vector<ZetType const*> types_;
};

} // namespace Zet
