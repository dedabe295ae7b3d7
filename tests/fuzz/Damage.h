// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Input.h"

#include <filesystem>
#include <map>
#include <string>

namespace Fuzzing {

/// The files of one table as they were at some moment.
class TableImage {
public:
  explicit TableImage(std::filesystem::path const& directory);

  /// Overwrites the files that are there in place, so that whoever maps them sees the change.
  void install(std::filesystem::path const& directory) const;

private:
  std::map<std::string, std::string> files_;
};

/// A file that is mapped is never cut or removed: no reader can survive the first, and the second
/// it would not notice.
enum class InUse : bool { no, yes };

/// Spoils one thing in a table's files. The input names a field of a header, a slot, a bucket or a
/// queue entry, and the values that it puts there are mostly near those that make sense.
void damage(std::filesystem::path const& directory, Input& input, InUse inUse);

} // namespace Fuzzing
