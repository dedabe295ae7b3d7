// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnMap.h>
#include <Orvo/Debug.h>
#include <Zet/Entity.h>
#include <ZetGlarn/ZetGlarnMapValueWrapper.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ZetGlarn {

/// A table as a collection of an entity, its owner.
///
/// The table's name, and so the place of its files, is the owner's full name followed by that of
/// the collection. Before `init` the records lie in a table in this process's memory.
template <class Record, class Value = ZetGlarnMapValueWrapper<Record>>
class ZetGlarnMap final : public Glarn::GlarnMap<typename Value::Key, Value> {
  using Base = typename ZetGlarnMap::GlarnMap;

public:
  using Key = typename Value::Key;
  using Base::debugHandler;

  class IteratorConst : public Base::IteratorConst {
  public:
    using Base::IteratorConst::IteratorConst;

    Record const& value() const { return **this; }
    IteratorConst& operator++() {
      this->advance();
      return *this;
    }
    void operator++(int) { this->advance(); }
  };
  using Iterator = IteratorConst;

  ~ZetGlarnMap() override { ORVO_TRACE(2, "ZetGlarnMap::~ZetGlarnMap() deleting state"); }

  /// Binds the map, which must be a member of the owner. From `init` on a shadow calls `onKey` for
  /// each record that it writes or removes.
  void entity(Zet::String const& collection, Zet::Entity const* owner,
              std::function<void(Key const&)> const& onKey,
              std::function<void()> const& onCollection) {
    owner_ = owner;
    collection_ = collection;
    this->debugHandlerIs("GlarnTemp-" + collection.str());
    rename();
    this->savedNotifyIs({.onCollection = onCollection,
                         .onValue = [onKey](Value const& value) { onKey(value.key()); },
                         .onKey = onKey,
                         .onRemove = onKey});
    ORVO_TRACE(5, "ZetGlarnMap::entity() creating local GlarnWriter {}", this->name());
    this->resetToLocalWriter();
  }

  /// The owner's parent has changed. The first parent starts the map afresh under its new name, a
  /// second is refused, and the loss of the parent detaches the map.
  void handleParent() {
    std::string const oldName = this->name();
    rename();
    if (!owner_->parent()) {
      ORVO_TRACE(5, "ZetGlarnMap::handleParent(): {} is now an orphan", this->name());
      this->controlDetach();
      return;
    }
    if (std::exchange(parented_, true))
      Orvo::raise<Orvo::InvalidInitializeException>("Entity {} already initialized",
                                                    owner_->name());
    ORVO_TRACE(5, "ZetGlarnMap::handleParent(): old: {} new: {}", oldName, this->name());
    this->resetToLocalWriter();
  }

  bool validateFiles() override {
    ORVO_TRACE(5, "ZetGlarnMap::validateFiles() delegating to GlarnMap::validateFiles");
    return Base::validateFiles();
  }

  std::string classType() const override { return Orvo::typeName(typeid(*owner_)); }

  // What follows reads like the model's collections.

  std::size_t size() const { return this->members(); }
  bool empty() const { return size() == 0; }
  /// Always 0: a table keeps no change stamp.
  std::uint32_t version() const { return 0; }

  bool contains(Key const& key) const { return find(key).has_value(); }

  /// A copy of the record under the key, if there is one: a record in a shared table can change
  /// while it is read, so there is nothing to point at.
  std::optional<Record> find(Key const& key) const {
    bool found = false;
    Record record = this->safeLookup(key, found);
    return found ? std::optional<Record>(std::move(record)) : std::nullopt;
  }

  /// The record under the key, or the default record. It adds nothing.
  Record operator[](Key const& key) const {
    bool found = false;
    return this->safeLookup(key, found);
  }

  IteratorConst begin() const { return IteratorConst(this); }

  /// At exactly this key, or at the end.
  IteratorConst iterator(Key const& key) const {
    IteratorConst position(this, key);
    return position.key() == key ? position : IteratorConst();
  }

private:
  void rename() {
    Zet::Ptr<Zet::Entity> const parent = owner_->parent();
    std::string const directory = parent ? parent->fullName().str() + "/" : "";
    this->nameIs(fmt::format("{}{}/{}", directory, owner_->name(), collection_));
  }

  Zet::Entity const* owner_ = nullptr;
  Zet::String collection_;
  bool parented_ = false;
};

} // namespace ZetGlarn
