// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/Operations.h>
#include <Glarn/Slot.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Glarn {

/// A table's operations with the types taken off, so that all of the writer but its search and its
/// copy of a value is compiled once. A key is passed as its address.
class RecordType {
public:
  /// The one instance for a key and value type.
  template <class K, class V>
  static RecordType const& of();

  virtual std::string name() const = 0;
  virtual std::uint32_t size() const = 0;

  virtual void storeDefault(Slot& slot) const = 0;
  virtual void copyValue(Slot& to, Slot const& from) const = 0;
  virtual std::string valueText(Slot const& slot) const = 0;

  virtual void const* key(Slot const& slot) const = 0;
  virtual std::uint32_t hash(void const* key) const = 0;
  virtual bool less(void const* a, void const* b) const = 0;
  virtual bool equal(void const* a, void const* b) const = 0;
  virtual std::string keyText(void const* key) const = 0;

  /// Tells apart the restart generations that this process makes for tables of this type.
  std::uint16_t takeInstanceId() const { return instanceId_++; }

protected:
  ~RecordType() = default;

private:
  template <class K, class V>
  class Typed;

  mutable std::atomic<std::uint16_t> instanceId_ = 0;
};

template <class K, class V>
class RecordType::Typed final : public RecordType {
  using Ops = Glarn::Ops<K, V>;
  static K const& as(void const* key) { return *static_cast<K const*>(key); }

  std::string name() const override { return Ops::valueTypeName(); }
  std::uint32_t size() const override { return sizeof(V); }

  void storeDefault(Slot& slot) const override { slot.storeValue(Ops::defaultValue()); }
  void copyValue(Slot& to, Slot const& from) const override { to.storeValue(from.value<V>()); }
  std::string valueText(Slot const& slot) const override {
    return fmt::format("{}", slot.value<V>());
  }

  void const* key(Slot const& slot) const override { return &Ops::key(slot.value<V>()); }
  std::uint32_t hash(void const* key) const override { return Ops::hash(as(key)); }
  bool less(void const* a, void const* b) const override { return as(a) < as(b); }
  bool equal(void const* a, void const* b) const override { return Ops::equal(as(a), as(b)); }
  std::string keyText(void const* key) const override { return fmt::format("{}", as(key)); }
};

template <class K, class V>
RecordType const& RecordType::of() {
  static Typed<K, V> const instance{};
  return instance;
}

} // namespace Glarn
