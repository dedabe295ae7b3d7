// SPDX-License-Identifier: Apache-2.0
#include <Glarn/MapDescriptor.h>
#include <Orvo/Exception.h>
#include <Orvo/Format.h>
#include <Zet/Dir.h>
#include <ZetGlarn/TableEntity.h>

namespace ZetGlarn {
namespace {

bool isPathComponent(std::string_view name) {
  // The length of 2 keeps the NUL in the set, since a string_view made from the bare literal would
  // stop after the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Glarn::GlarnType mapMode(ZetGlarnType type) {
  switch (type) {
  case writer:
    return Glarn::GlarnType::writer;
  case shadow:
    return Glarn::GlarnType::shadow;
  case reader:
    return Glarn::GlarnType::reader;
  case keyshadow:
    return Glarn::GlarnType::keyshadow;
  }
  // Reached only by a value that is none of the four enumerators, such as one cast from an
  // integer.
  Orvo::raise<Orvo::InvalidInitializeException>("cannot mount in mode {}", type);
}

} // namespace

void MountableEntity::mountPathIs(Zet::String const& path) {
  Zet::Name const vrfName = name();
  if (!isPathComponent(vrfName))
    Orvo::raise<Orvo::InvalidInitializeException>(
        "cannot mount VRF {:?}: its name cannot be that of a directory", vrfName.view());
  // Logs escape it, but a directory would keep it, and it would read as a line of its own.
  if (Orvo::hasControls(vrfName))
    Orvo::raise<Orvo::InvalidInitializeException>(
        "cannot mount VRF {:?}: its name holds a control character", vrfName.view());
  // Only the part before the last slash becomes the parent, because the maps append the entity's
  // own name themselves: "a/b/default" gives a Dir for "a/b".
  mountPoint_ = Zet::allocate<Zet::Dir>(path.view().substr(0, path.view().rfind('/')));
  parentIs(mountPoint_);
}

void MountableEntity::mountTable(Glarn::ControlBase& map, char const* name, MountInfo const& info) {
  // A name that the info does not list is opened with a maxSize of 0.
  map.init({.mode = mapMode(info.type()),
            .localMem = false,
            .maxSize = info.collectionInfo(name).maxSize});
}

} // namespace ZetGlarn
