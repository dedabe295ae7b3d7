// SPDX-License-Identifier: Apache-2.0
#pragma once

// How a host works on values and objects whose types it does not know:
//
//     Zet::Generic root = Zet::typeNode("Routing::Mld::IntfConfig").construct({Zet::wrap(name)});
//     Zet::Generic intf = root->set("configIntf", {Zet::wrap(intfId)});
//     intf->set("enabled", {Zet::wrap(true)});
//     bool enabled = Zet::unwrap<bool>(intf->get("enabled"));
//
// Names, types and argument counts are checked before anything changes. `wrap` and `unwrap` are in
// `GenericValue.h`.

#include <Zet/Exception.h>
#include <Zet/Reactor.h>
#include <Zet/ZetType.h>

#include <vector>

namespace Zet {

/// A generic value has the wrong type or is const, or there are too many or too few.
class TypeException : public Exception {
public:
  using Exception::Exception;
};

/// The attribute or the type does not offer the operation.
class OpNotSupportedException : public Exception {
public:
  using Exception::Exception;
};

struct AttributeOp {
  enum Code : unsigned {
    get = 0,
    set = 1,
    del = 2,
    count = 3,
    version = 4,
    contains = 5,
    call = 8,
    isEmpty = 9,
    equal = 10,
    less = 11,
  };

  /// Null for an operation on the whole of a record: the last three, with the other as index.
  Attribute const* attribute;
  Code code;
};

/// A position in a collection, as a type's iterator hooks give it.
class CollectionIterator {
public:
  virtual ~CollectionIterator() = default;

  virtual Generic iterObj(bool isConst) const = 0;
  virtual Generic iterKey() const = 0;
  virtual bool iterNonnull() const = 0;
  virtual void iterInc() = 0;
};

/// Holds a reference to an object, or a copy of a value.
class GenericIf : public PtrInterface {
public:
  class Iterator;
  using AttributeOp = Zet::AttributeOp;
  using NotifieeConst = GenericReactor;

  virtual ZetType const& type() const = 0;
  /// A const value refuses changes, and hands out its children and members as const.
  bool isConst() const { return isConst_; }

  /// The address of the value, or of the object's `PtrInterface`. Raises unless it is a `type`.
  void* voidPtrIs(ZetType const& type) const;

  /// Raises for a type that is no key.
  virtual std::uint32_t hash() const = 0;
  virtual String strRep() const = 0;

  /// The attribute's value, or the collection's at the key.
  Generic get(AttributeRef attribute, Generic const& key = {}) const;
  /// Stores the one argument, or gives the child or member made from the arguments.
  Generic set(AttributeRef attribute, Arguments const& arguments = {}) const;
  /// Stores a value in a value collection.
  void setAt(AttributeRef attribute, Generic const& key, Generic const& value) const;
  /// Gives what was removed.
  Generic del(AttributeRef attribute, Generic const& key = {}) const;
  Generic call(AttributeRef attribute, Arguments const& arguments = {}) const;

  std::uint32_t count(AttributeRef attribute) const;
  std::uint32_t version(AttributeRef attribute) const;
  bool contains(AttributeRef attribute, Generic const& key) const;
  Iterator iterator(AttributeRef attribute) const;
  /// At exactly this key, or at the end.
  Iterator iterator(AttributeRef attribute, Generic const& key) const;

  /// Any of the above, or an operation on the whole value.
  Generic apply(AttributeOp const& op, Generic const& index = {},
                Arguments const& arguments = {}) const;

protected:
  explicit GenericIf(bool isConst) : isConst_(isConst) {}

  virtual void* address() const = 0;

private:
  Attribute const& collection(AttributeRef attribute) const;

  bool isConst_;
};

/// Walks a collection, which may change meanwhile. It keeps the collection's owner alive.
class GenericIf::Iterator {
public:
  explicit operator bool() const { return position_->iterNonnull(); }
  /// Both are null at the end.
  Generic key() const { return *this ? position_->iterKey() : nullptr; }
  Generic value() const { return *this ? position_->iterObj(owner_->isConst()) : nullptr; }
  Iterator& operator++();

private:
  friend GenericIf;

  Iterator(Generic owner, std::unique_ptr<CollectionIterator> position)
      : owner_(std::move(owner)), position_(std::move(position)) {}

  Generic owner_;
  std::unique_ptr<CollectionIterator> position_;
};

/// Hears the changes of an object of any type, under the rules of every reactor.
class GenericReactor {
public:
  GenericReactor();
  GenericReactor(GenericReactor const&) = delete;
  GenericReactor& operator=(GenericReactor const&) = delete;
  virtual ~GenericReactor();

  /// Binds and registers the reactor, which keeps the object alive. Null unbinds it.
  void notifierIs(Generic const& object);

  /// The key is null unless the attribute is a collection.
  virtual void onAttribute(Attribute const& /*attribute*/, Generic const& /*key*/) {}
  /// Wraps the key and calls `onAttribute`. A reactor that needs neither can override this instead.
  virtual void onRawAttribute(AttributeId attribute, void const* key);
  virtual void onNotificationException() {}

  /// Every type's `genericIfNotifiee`. The result hears for the generic reactor while that lives,
  /// and nothing once it has gone.
  static Ptr<PtrInterface::NotifieeConst> newNotifiee(GenericReactor* reactor);

private:
  class GenericIfNotifiee_;

  /// Every reactor that hears for this one, its own included, so that none is left calling it.
  /// Made before the first of them.
  std::vector<GenericIfNotifiee_*> hearers_;
  Ptr<GenericIfNotifiee_> notifiee_;
};

/// What the hooks of the types build on.
namespace GenericIfImpl {

/// Every object type's `FromPtrInterface`.
Generic wrapObject(PtrInterface const* object, bool isConst);
/// Every object type's `FromStrRep`, which raises: no text can stand for an object.
Generic parseObject(String const& text, bool isConst);

// Each of these raises `TypeException` unless the count and the types of the values are right.
void unwrapConstructorArgs(ZetType const& type, Arguments const& arguments);
void unwrapMutatorArgs(Attribute const& attribute, Arguments const& arguments);
void unwrapFunctionArgs(Attribute const& attribute, Arguments const& arguments);
void unwrapAttrIndex(Attribute const& attribute, Generic const& index);

[[noreturn]] void throwTypeException(std::string_view expected, Generic const& given);
[[noreturn]] void throwConstException(Attribute const& attribute);
[[noreturn]] void throwOpNotSupportedException(AttributeOp const& op);
[[noreturn]] void throwUnhashableException(ZetType const& type);

} // namespace GenericIfImpl

} // namespace Zet
