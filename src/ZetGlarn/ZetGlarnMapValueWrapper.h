// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <type_traits>
#include <utility>

namespace ZetGlarn {

/// A record as a table stores it: the same bytes, with the key where the table looks for it.
template <class R>
class ZetGlarnMapValueWrapper : public R {
public:
  using Record = R;
  using Key = std::remove_cvref_t<decltype(std::declval<R const&>().key())>;

  ZetGlarnMapValueWrapper() = default;
  ZetGlarnMapValueWrapper(R const& record) : R(record) {}
  explicit ZetGlarnMapValueWrapper(Key const& key) : R(key) {}

  Key const& fwkKey() const { return R::key(); }
};

} // namespace ZetGlarn
