// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

namespace Glarn {

/// The callbacks through which a map tells its owner of changes. Each does nothing by default.
template <class K, class V>
struct Notify {
  /// An asynchronous map has become ready.
  std::function<void()> onCollection = [] {};
  /// A shadow has written an entry into its copy.
  std::function<void(V const&)> onValue = [](V const&) {};
  /// A key shadow has written an entry into its copy.
  std::function<void(K const&)> onKey = [](K const&) {};
  /// An entry has left the copy of either kind of shadow.
  std::function<void(K const&)> onRemove = [](K const&) {};
};

} // namespace Glarn
