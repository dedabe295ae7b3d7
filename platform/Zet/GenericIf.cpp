// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/Entity.h>
#include <Zet/GenericValue.h>

namespace Zet {

namespace {

// Works on objects whose types are known only at run time. A named operation finds its attribute
// in the value's type and goes through `apply`, which checks it and offers it to the hooks of the
// type and then of its bases; iterators go straight to the hooks of the attribute's owner. Changes
// travel the other way: a notifiee bound to the object forwards them to its `GenericReactor`, and
// the thread's `speaker` tells `onRawAttribute` which object they came from.
class GenericIfPtrInterface final : public GenericIf {
public:
  // The const flag, not the pointer's type, keeps a const object from being changed.
  GenericIfPtrInterface(PtrInterface const* object, bool isConst)
      : GenericIf(isConst), object_(const_cast<PtrInterface*>(object)) {}

  ZetType const& type() const override { return *object_->fwkType(); }
  // Hashes the address and not the contents, so two wrappers of one object hash alike.
  std::uint32_t hash() const override { return hashOf(std::bit_cast<std::uintptr_t>(address())); }

  String strRep() const override {
    if (auto const entity = dynamicCast<Entity>(object_))
      return fmt::format("{}('{}')", type().name, entity->fullName().view());
    return type().name;
  }

private:
  void* address() const override { return object_.get(); }

  Ptr<PtrInterface> object_;
};

std::string qualifiedName(Attribute const& attribute) {
  return fmt::format("{}::{}", attribute.owner->name, attribute.name);
}

std::string textOf(Generic const& value) {
  return value ? fmt::format("{}{}", value->isConst() ? "const " : "", value->type().name) : "null";
}

std::string_view nameOf(AttributeOp::Code code) {
  // Indexed by `AttributeOp::Code`, so the order must follow the enum. The blanks fill the unused
  // codes 6 and 7, which read as "this operation", as does a code past the end.
  constexpr std::string_view names[] = {"get", "set", "del",  "count",   "version", "contains",
                                        "",    "",    "call", "isEmpty", "equal",   "less"};
  return code < std::size(names) && !names[code].empty() ? names[code] : "this operation";
}

bool fits(Generic const& value, ZetType const& type) {
  // Null stands for a missing object, so it fits an object type but never a value type such as a
  // bool.
  return value ? value->type().isA(type) : type.isObject();
}

/// `callee` gives the name for an error, so that a good call builds no text.
void checkArguments(auto const& callee, std::span<Parameter const> parameters,
                    Arguments const& arguments) {
  // The count comes first, since the loop below indexes `arguments` by the parameters' positions.
  if (arguments.size() != parameters.size()) {
    Orvo::raise<TypeException>("{} takes {} argument(s), not {}", callee(), parameters.size(),
                               arguments.size());
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!fits(arguments[i], *parameters[i].type)) {
      Orvo::raise<TypeException>("argument {} of {} must be {}, not {}", parameters[i].name,
                                 callee(), parameters[i].type->name, textOf(arguments[i]));
    }
  }
}

/// What the hooks take for granted.
void checkUse(GenericIf const& value, AttributeOp const& op, Generic const& index) {
  Attribute const& attribute = *op.attribute;
  // The owner is compared with `isA`, so an attribute declared by a base type is accepted on a
  // derived object.
  if (!value.type().isA(*attribute.owner))
    GenericIfImpl::throwTypeException(attribute.owner->name, &value);
  if (value.isConst() && (op.code == AttributeOp::set || op.code == AttributeOp::del))
    GenericIfImpl::throwConstException(attribute);
  // A member that holds its own key is set without one.
  if (index && (!attribute.keyType || (op.code == AttributeOp::set && attribute.keyAttribute)))
    Orvo::raise<TypeException>("{} of {} takes no key", nameOf(op.code), qualifiedName(attribute));
}

} // namespace

constinit ZetType const PtrInterface::_zetType{
    .name = typeName<PtrInterface>,
    .size = sizeof(PtrInterface),
    .flags = TypeFlags::localObject,
    .FromPtrInterface = &GenericIfImpl::wrapObject,
    .FromStrRep = &GenericIfImpl::parseObject,
};

void* GenericIf::voidPtrIs(ZetType const& type) const {
  if (!this->type().isA(type))
    GenericIfImpl::throwTypeException(type.name, this);
  return address();
}

Generic GenericIf::apply(AttributeOp const& op, Generic const& index,
                         Arguments const& arguments) const {
  // An operation on the whole value has no attribute, and its index is the other operand and not a
  // key, so these checks do not apply.
  if (op.attribute)
    checkUse(*this, op, index);
  // A handler may drop the host's reference to this value.
  Generic const held(this);
  // Starts at the value's own type and climbs through the bases until a hook leaves `notHandled`
  // false. A type without a hook ends the climb, even if it has a base.
  for (ZetType const* owner = &type(); owner && owner->genericIfAttributeOp; owner = owner->base) {
    bool notHandled = false;
    Generic result =
        owner->genericIfAttributeOp(address(), isConst_, op, index, arguments, &notHandled);
    if (!notHandled)
      return result;
  }
  GenericIfImpl::throwOpNotSupportedException(op);
}

Generic GenericIf::get(AttributeRef attribute, Generic const& key) const {
  return apply({&type().attribute(attribute), AttributeOp::get}, key);
}

Generic GenericIf::set(AttributeRef attribute, Arguments const& arguments) const {
  return apply({&type().attribute(attribute), AttributeOp::set}, {}, arguments);
}

void GenericIf::setAt(AttributeRef attribute, Generic const& key, Generic const& value) const {
  // Passes both a key and a value, where `set` passes an empty key and leaves the arguments to say
  // which member is meant.
  apply({&type().attribute(attribute), AttributeOp::set}, key, {value});
}

Generic GenericIf::del(AttributeRef attribute, Generic const& key) const {
  return apply({&type().attribute(attribute), AttributeOp::del}, key);
}

Generic GenericIf::call(AttributeRef attribute, Arguments const& arguments) const {
  return apply({&type().attribute(attribute), AttributeOp::call}, {}, arguments);
}

std::uint32_t GenericIf::count(AttributeRef attribute) const {
  return unwrap<std::uint32_t>(apply({&type().attribute(attribute), AttributeOp::count}));
}

std::uint32_t GenericIf::version(AttributeRef attribute) const {
  return unwrap<std::uint32_t>(apply({&type().attribute(attribute), AttributeOp::version}));
}

bool GenericIf::contains(AttributeRef attribute, Generic const& key) const {
  return unwrap<bool>(apply({&type().attribute(attribute), AttributeOp::contains}, key));
}

Attribute const& GenericIf::collection(AttributeRef attribute) const {
  Attribute const& row = type().attribute(attribute);
  // A key type is what marks a collection. The iterator functions do not pass through `apply`, so
  // this is their check before a hook is called.
  if (!row.keyType)
    Orvo::raise<OpNotSupportedException>("{} is not a collection", qualifiedName(row));
  return row;
}

GenericIf::Iterator GenericIf::iterator(AttributeRef attribute) const {
  Attribute const& row = collection(attribute);
  // The row may be inherited, so the hook comes from the type that declares it and not from
  // `type()`.
  return {this, row.owner->genericIfIterator(address(), row)};
}

GenericIf::Iterator GenericIf::iterator(AttributeRef attribute, Generic const& key) const {
  Attribute const& row = collection(attribute);
  return {this, row.owner->genericIfIteratorKey(address(), row, key)};
}

GenericIf::Iterator& GenericIf::Iterator::operator++() {
  // At the end this does nothing, so an extra step leaves the iterator there.
  if (*this)
    position_->iterInc();
  return *this;
}

namespace {

// The object whose change the generic reactors of this thread hear, for `onRawAttribute`, which
// is given only an identifier and a key. It is the notifier of the reactor that called, not that
// of the generic reactor: `genericIfNotifiee` makes reactors that are bound on their own.
thread_local PtrInterface const* speaker = nullptr;

} // namespace

class GenericReactor::GenericIfNotifiee_ final : public PtrInterface::NotifieeConst {
public:
  explicit GenericIfNotifiee_(GenericReactor* reactor) : reactor(reactor) {
    if (reactor) {
      // The index is taken before the push, so it is the slot that this notifiee is about to fill.
      at_ = reactor->hearers_.size();
      reactor->hearers_.push_back(this);
    }
  }
  GenericIfNotifiee_(GenericIfNotifiee_ const&) = delete;
  GenericIfNotifiee_& operator=(GenericIfNotifiee_ const&) = delete;

  ~GenericIfNotifiee_() override {
    // A null `reactor` means that the generic reactor has gone and its `hearers_` with it, so
    // there is no slot to give back.
    if (!reactor)
      return;
    std::vector<GenericIfNotifiee_*>& hearers = reactor->hearers_;
    // Fills the gap with the last hearer, so no search is needed. With three hearers and slot 0
    // leaving, the one from slot 2 moves to slot 0, has its `at_` set to 0, and the last slot is
    // dropped. If this is the last one, it is assigned to itself and then dropped.
    hearers[at_] = hearers.back();
    hearers[at_]->at_ = at_;
    hearers.pop_back();
  }

  void handleNotification(AttributeId attribute, void const* key) override {
    if (!reactor)
      return;
    // Restored on the way out, since a handler may make another object speak.
    struct Speaking {
      explicit Speaking(PtrInterface const* object) : outer(std::exchange(speaker, object)) {}
      Speaking(Speaking const&) = delete;
      Speaking& operator=(Speaking const&) = delete;
      ~Speaking() { speaker = outer; }
      PtrInterface const* outer;
    } const speaking(notifier().get());
    // The handler may destroy the generic reactor, so `reactor` is not used after this call.
    // Restoring `speaker` needs only the local `speaking`.
    reactor->onRawAttribute(attribute, key);
  }

  void onNotificationException() override {
    if (reactor)
      reactor->onNotificationException();
  }

  /// Null once the generic reactor has gone, perhaps in a handler that is still running.
  GenericReactor* reactor;

private:
  std::size_t at_ = 0; ///< In the generic reactor's hearers.
};

GenericReactor::GenericReactor() : notifiee_(allocate<GenericIfNotifiee_>(this)) {
  // The notifiee is registered from the start but has no notifier until `notifierIs` binds one.
  notifiee_->isRegisteredNotifieeIs(true);
}

GenericReactor::~GenericReactor() {
  // Runs before the members are destroyed, so the destructor of `notifiee_` already finds null and
  // leaves `hearers_` alone. Notifiees that others still hold go quiet in the same way.
  for (GenericIfNotifiee_* const hearer : hearers_)
    hearer->reactor = nullptr;
}

Ptr<PtrInterface::NotifieeConst> GenericReactor::newNotifiee(GenericReactor* reactor) {
  // Enters itself in the reactor's `hearers_` if there is a reactor. Binding and registering the
  // result are left to the caller.
  return allocate<GenericIfNotifiee_>(reactor);
}

void GenericReactor::notifierIs(Generic const& object) {
  // Checked before the binding changes, so a refused object leaves the reactor on its former one.
  // Null passes and unbinds.
  if (object && !object->type().genericIfNotifiee)
    Orvo::raise<OpNotSupportedException>("{} announces no changes", object->type().name);
  notifiee_->notifierIs(unwrap<Ptr<PtrInterface const>>(object));
}

void GenericReactor::onRawAttribute(AttributeId attribute, void const* key) {
  // Outside a notification there is no object to look the attribute up in, so a direct call does
  // nothing.
  if (!speaker)
    return;
  Attribute const& row = speaker->fwkType()->attribute(attribute);
  // `keyType` is followed only when there is a key, since a plain attribute has none.
  onAttribute(row, key ? row.keyType->FromVoidPointer(key, false) : nullptr);
}

namespace GenericIfImpl {

Generic wrapObject(PtrInterface const* object, bool isConst) {
  // Null stays a null `Generic`, so a wrapper made here has an object and `type()` can follow its
  // pointer.
  return object ? allocate<GenericIfPtrInterface>(object, isConst) : nullptr;
}

Generic parseObject(String const& text, bool) {
  Orvo::raise<OpNotSupportedException>("an object cannot be read from the text '{}'", text.view());
}

void unwrapConstructorArgs(ZetType const& type, Arguments const& arguments) {
  // The name is passed as a function, here and below, so that its text is built only when a check
  // fails.
  checkArguments([&] { return type.name; }, type.constructorArguments, arguments);
}

void unwrapFunctionArgs(Attribute const& attribute, Arguments const& arguments) {
  checkArguments([&] { return qualifiedName(attribute); }, attribute.arguments, arguments);
}

void unwrapMutatorArgs(Attribute const& attribute, Arguments const& arguments) {
  // A plain attribute takes exactly one argument of its value type: setting "enabled" is checked
  // against a single parameter called "value". An instantiating attribute is checked against the
  // parameters it declares.
  Parameter const value[] = {{"value", attribute.valueType}};
  checkArguments([&] { return qualifiedName(attribute); },
                 attribute.flags & AttributeFlags::instantiating ? attribute.arguments : value,
                 arguments);
}

void unwrapAttrIndex(Attribute const& attribute, Generic const& index) {
  // Follows `keyType` without a test, so the attribute must be a collection.
  if (!fits(index, *attribute.keyType)) {
    Orvo::raise<TypeException>("the key of {} must be {}, not {}", qualifiedName(attribute),
                               attribute.keyType->name, textOf(index));
  }
}

void throwTypeException(std::string_view expected, Generic const& given) {
  Orvo::raise<TypeException>("expected {}, not {}", expected, textOf(given));
}

void throwConstException(Attribute const& attribute) {
  Orvo::raise<TypeException>("{} would change a const value", qualifiedName(attribute));
}

void throwOpNotSupportedException(AttributeOp const& op) {
  // With no attribute to name, as when `less` finds no hook to handle it, the text reads "the
  // whole value does not support less".
  Orvo::raise<OpNotSupportedException>(
      "{} does not support {}", op.attribute ? qualifiedName(*op.attribute) : "the whole value",
      nameOf(op.code));
}

void throwUnhashableException(ZetType const& type) {
  Orvo::raise<TypeException>("{} is not hashable", type.name);
}

} // namespace GenericIfImpl

} // namespace Zet
