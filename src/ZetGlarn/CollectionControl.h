// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Glarn/ControlBase.h>
#include <Zet/Entity.h>

#include <type_traits>

namespace ZetGlarn {

/// A handle on the controls of one of an entity's tables: its mode and mount status, its counters,
/// validation, clean-up and so on. It keeps the entity alive, and reflection can pass it around.
/// Over a const map it reaches only the controls that read, for a host that holds a const entity.
template <class Map>
class BasicCollectionControl {
  using Owner = std::conditional_t<std::is_const_v<Map>, Zet::Entity const, Zet::Entity>;

public:
  BasicCollectionControl() = default;
  BasicCollectionControl(Owner& owner, Map& map) : owner_(&owner), map_(&map) {}

  Map* get() const { return map_; }
  Map* operator->() const { return map_; }

private:
  Zet::Ptr<Owner> owner_;
  Map* map_ = nullptr;
};

using CollectionControl = BasicCollectionControl<Glarn::ControlBase>;
using CollectionControlConst = BasicCollectionControl<Glarn::ControlBase const>;

} // namespace ZetGlarn
