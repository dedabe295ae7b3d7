// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Glarn {

using Orvo::operator<<;

class ControlBase;

/// The kinds of table object that a map can hold.
enum class GlarnType : std::uint32_t { writer = 0, shadow = 1, reader = 2, keyshadow = 3 };

/// The enumerator's name; empty for any other value.
std::string_view stringValue(GlarnType type);
std::ostream& operator<<(std::ostream& out, GlarnType type);

/// The options of one map.
struct MapDescriptor {
  GlarnType mode = GlarnType::writer;
  bool localMem = true; ///< The table lives in this process alone, not in files.
  /// The slot count up to which a writer's table doubles. Beyond it the table grows by tenths.
  std::uint32_t maxSize = 0;
  bool fixedCapacity = false; ///< The table has `maxSize` slots from the start, and never more.
  bool shrinkSlots = true;    ///< The table gives memory back as it empties.
  bool pruneConquer = true;   ///< Notifications that every reader has consumed are dropped.
  bool asynchronous = false;  ///< The owner hears of no change until the map is ready.
  /// Called when an asynchronous map becomes ready, or stops being so.
  std::function<void(ControlBase* map, bool ready)> onReadyFn = nullptr;
  bool notifyFlush = true; ///< A shadow that drops its copy reports each entry as removed.
  bool useHeap = false;    ///< Local memory comes from the heap.
  bool heapCheckEnabled = false;

  /// Whether both ask for the same map. Options that the map would not use are not compared.
  bool operator==(MapDescriptor const& other) const;

  std::string stringValue() const;
};

} // namespace Glarn

template <>
struct fmt::formatter<Glarn::GlarnType> : fmt::formatter<fmt::string_view> {
  auto format(Glarn::GlarnType type, fmt::format_context& context) const {
    return fmt::formatter<fmt::string_view>::format(stringValue(type), context);
  }
};
