// SPDX-License-Identifier: Apache-2.0
#include <Glarn/MapDescriptor.h>

namespace Glarn {

// The views point at string literals, so they stay valid for the whole run.
std::string_view stringValue(GlarnType type) {
  switch (type) {
  case GlarnType::writer:
    return "writer";
  case GlarnType::shadow:
    return "shadow";
  case GlarnType::reader:
    return "reader";
  case GlarnType::keyshadow:
    return "keyshadow";
  }
  return {};
}

std::ostream& operator<<(std::ostream& out, GlarnType type) { return out << stringValue(type); }

bool MapDescriptor::operator==(MapDescriptor const& other) const {
  // A `std::function` cannot be compared with another, so only its presence counts: two different
  // callbacks compare equal.
  if (bool(onReadyFn) != bool(other.onReadyFn) || localMem != other.localMem)
    return false;
  // Both sides agree on `localMem` by now. Two local maps with `maxSize` 100 and 200 are equal if
  // `useHeap` matches.
  if (localMem)
    return useHeap == other.useHeap;
  if (mode != other.mode || asynchronous != other.asynchronous || notifyFlush != other.notifyFlush)
    return false;
  // The modes are equal here, so testing one covers both. Sizes 100 and 200 make two writers
  // differ, but not two readers.
  return mode != GlarnType::writer ||
         (maxSize == other.maxSize && fixedCapacity == other.fixedCapacity &&
          shrinkSlots == other.shrinkSlots && pruneConquer == other.pruneConquer &&
          heapCheckEnabled == other.heapCheckEnabled);
}

// Prints even the options that `==` skips, so equal descriptors can give different texts.
std::string MapDescriptor::stringValue() const {
  return fmt::format("md{{ mode:{} localMem:{:d} maxSize:{} fixedCapacity:{:d} shrinkSlots:{:d} "
                     "pruneConquer:{:d} asynchronous:{:d} onReadyFn:{:d} notifyFlush:{:d} "
                     "useHeap:{:d} heapCheckEnabled:{:d} }}",
                     mode, localMem, maxSize, fixedCapacity, shrinkSlots, pruneConquer,
                     asynchronous, bool(onReadyFn), notifyFlush, useHeap, heapCheckEnabled);
}

} // namespace Glarn
