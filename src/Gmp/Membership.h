// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/IntfId.h>
#include <Bexa/IpGenAddr.h>
#include <Gmp/FilterMode.h>
#include <ZetGlarn/RecordBase.h>

#include <cstdint>

namespace Routing::Gmp::Glarn {

using Orvo::operator<<;

/// A multicast route, and an interface on which it has listeners.
class RouteIntfKey : public ZetGlarn::RecordBase<RouteIntfKey> {
public:
  RouteIntfKey() = default;
  RouteIntfKey(Bexa::IpGenAddr const& source, Bexa::IpGenAddr const& group, Bexa::IntfId intfId)
      : source_(source), group_(group), intfId_(intfId) {}
  RouteIntfKey(TextIterator& at, TextIterator const& end);

  Bexa::IpGenAddr const& source() const { return source_; }
  Bexa::IpGenAddr const& group() const { return group_; }
  Bexa::IntfId intfId() const { return intfId_; }

  // XOR ignores order: keys with source and group swapped hash alike, and a source equal to its
  // group cancels out, leaving the hash of intfId alone.
  std::uint32_t hash() const { return source_.hash() ^ group_.hash() ^ intfId_.hash(); }

  // Declaring <=> by hand, unlike defaulting it, brings no == along.
  friend std::strong_ordering operator<=>(RouteIntfKey const& a, RouteIntfKey const& b) {
    return values(a) <=> values(b);
  }

private:
  Bexa::IpGenAddr source_;
  Bexa::IpGenAddr group_;
  Bexa::IntfId intfId_;

public:
  static Zet::ZetType const _zetType;
  // The hash entry names a method, not a member, so the record stores no hash.
  static constexpr Zet::Rows attributes{
      Zet::Key{"source", 2, &RouteIntfKey::source_},
      Zet::Key{"group", 3, &RouteIntfKey::group_},
      Zet::Key{"intfId", 4, &RouteIntfKey::intfId_},
      Zet::Derived{"hash", 5, &RouteIntfKey::hash},
  };
};

/// What the listeners on an interface want of a route, whichever protocol reported it.
class Membership : public ZetGlarn::RecordBase<Membership> {
public:
  Membership() = default;
  explicit Membership(RouteIntfKey const& key) : key_(key) {}
  Membership(TextIterator& at, TextIterator const& end);

  // The key has no setter of its own: it decides where a table keeps the record, so another key
  // means another record.
  RouteIntfKey const& key() const { return key_; }

  FilterMode filterMode() const { return filterMode_; }
  void filterModeIs(FilterMode value) { filterMode_ = value; }

private:
  RouteIntfKey key_;
  // Starts at 0, so a membership made from a key alone is an exclude one until filterModeIs
  // changes it.
  FilterMode filterMode_{};

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"key", 2, &Membership::key_},
      ZetGlarn::Field{"filterMode", 3, &Membership::filterMode_},
  };
};

// 48 bytes of key and 4 of mode leave no padding in Membership; a member that changes either size
// stops the build here.
static_assert(sizeof(RouteIntfKey) == 48 && sizeof(Membership) == 52);

} // namespace Routing::Gmp::Glarn
