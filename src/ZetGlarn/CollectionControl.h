#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Glarn/ControlBase.h>
#include <Zet/Entity.h>

namespace ZetGlarn {

/// A handle on the controls of one of an entity's tables: its mode and mount status, its counters,
/// validation, clean-up and so on. It keeps the entity alive, and reflection can pass it around.
class CollectionControl {
public:
  CollectionControl() = default;
  CollectionControl(Zet::Entity& owner, Glarn::ControlBase& map) : owner_(&owner), map_(&map) {}

  Glarn::ControlBase* get() const { return map_; }
  Glarn::ControlBase* operator->() const { return map_; }

private:
  Zet::Ptr<Zet::Entity> owner_;
  Glarn::ControlBase* map_ = nullptr;
};

} // namespace ZetGlarn
