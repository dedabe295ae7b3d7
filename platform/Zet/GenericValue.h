// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

// From typed values to generic ones and back. A class with a `_zetType` is known by that; every
// other copyable type gets a descriptor here, without declaring anything.

#include <Zet/Attributes.h>
#include <Zet/Enum.h>
#include <Zet/GenericIf.h>
#include <Zet/HashMap.h>
#include <Zet/Text.h>
#include <Zet/TypeName.h>

namespace Zet {

template <class T>
struct Builtin {
  static ZetType const _zetType;
};

/// The descriptor of a value type, of an object type, or of what a `Ptr` points to.
template <class T>
constexpr ZetType const* typeOf() {
  if constexpr (std::is_void_v<T>)
    return nullptr;
  else if constexpr (isPtr<T>)
    return &T::element_type::_zetType;
  else if constexpr (requires { T::_zetType; })
    return &T::_zetType;
  else
    return &Builtin<T>::_zetType;
}

template <class T>
concept HasTextForm = !std::is_pointer_v<T> && requires(T* value, String::IteratorConst at) {
  valueToStrep(*value);
  sequenceToValue(at, at, value);
};

template <class T>
class GenericValue final : public GenericIf {
public:
  GenericValue(T const& value, bool isConst) : GenericIf(isConst), value_(value) {}

  ZetType const& type() const override { return *typeOf<T>(); }

  std::uint32_t hash() const override {
    if constexpr (Hashable<T>)
      return hashOf(value_);
    else
      GenericIfImpl::throwUnhashableException(type());
  }

  String strRep() const override {
    if constexpr (HasTextForm<T>)
      return valueToStrep(value_);
    else
      return type().name;
  }

private:
  void* address() const override { return &value_; }

  /// Whether it may change is for the const flag to say.
  mutable T value_;
};

/// A copy of a value, or a reference to an object. A pointer to const gives a const value.
template <class T>
Generic wrap(T const& value, bool isConst = false) {
  if constexpr (isPtr<T>) {
    return GenericIfImpl::wrapObject(value.get(),
                                     isConst || std::is_const_v<typename T::element_type>);
  } else {
    return allocate<GenericValue<T>>(value, isConst);
  }
}

/// The value, or the object as a `Ptr`. Raises `TypeException` unless it is exactly a `T`; an
/// object may also be null or of a derived type, but a const one needs a pointer to const.
template <class T>
T unwrap(Generic const& value) {
  if constexpr (isPtr<T>) {
    using Target = typename T::element_type;
    if (!value)
      return nullptr;
    T object = dynamic_cast<Target*>(static_cast<PtrInterface*>(value->voidPtrIs(*typeOf<T>())));
    if (!object || (value->isConst() && !std::is_const_v<Target>))
      GenericIfImpl::throwTypeException(typeName<Target>, value);
    return object;
  } else {
    if (!value)
      GenericIfImpl::throwTypeException(typeName<T>, value);
    return *static_cast<T const*>(value->voidPtrIs(*typeOf<T>()));
  }
}

namespace GenericIfImpl {

template <Enumeration E>
inline constexpr std::array enumeratorRows = std::apply(
    [](auto const&... enumerator) {
      return std::array{Attribute{.name = enumerator.name,
                                  .id = static_cast<AttributeId>(enumerator.value),
                                  .owner = &Builtin<E>::_zetType,
                                  .valueType = &Builtin<E>::_zetType,
                                  .flags = AttributeFlags::enumerator}...};
    },
    enumeratorsOf<E>);

/// The descriptor of a value type, but for any attributes.
template <class T>
constexpr ZetType describeValue() {
  ZetType type{.name = typeName<T>, .size = sizeof(T), .flags = TypeFlags::value};
  type.FromVoidPointer = [](void const* value, bool isConst) {
    return wrap(value ? *static_cast<T const*>(value) : T{}, isConst);
  };
  if constexpr (HasTextForm<T>) {
    type.FromStrRep = [](String const& text, bool isConst) {
      return wrap(strepToValue<T>(text), isConst);
    };
  }
  if constexpr (Enumeration<T>) {
    type.attributes = enumeratorRows<T>;
    type.flags = TypeFlags::enumeration;
  }
  return type;
}

} // namespace GenericIfImpl

template <class T>
constinit ZetType const Builtin<T>::_zetType = GenericIfImpl::describeValue<T>();

} // namespace Zet
