// SPDX-License-Identifier: Apache-2.0
#include <ZetGlarn/MountInfo.h>

#include <algorithm>

namespace ZetGlarn {

CollectionInfo MountInfo::collectionInfo(Zet::String const& name) const {
  // The linear search returns a copy, so a name that is not listed gives an empty name and a
  // maxSize of 0.
  auto const found = std::ranges::find(collectionInfo_, name, &CollectionInfo::name);
  return found == collectionInfo_.end() ? CollectionInfo() : *found;
}

// Replacing in place keeps the entry's position and leaves one entry for each name.
void MountInfo::collectionInfoIs(CollectionInfo const& info) {
  auto const found = std::ranges::find(collectionInfo_, info.name, &CollectionInfo::name);
  if (found == collectionInfo_.end())
    newCollectionInfo(info);
  else
    *found = info;
}

} // namespace ZetGlarn
