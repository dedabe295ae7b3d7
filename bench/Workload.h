// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldGlarnStatus.h>

#include <cstdint>
#include <vector>

namespace Bench {

using Routing::Mld::Glarn::Source;
using Routing::Mld::Glarn::SourceKey;
using Routing::Mld::Glarn::Status;

/// Made beforehand and read front to back, so that fetching the next one costs a timed loop
/// nothing.
using Records = std::vector<Source>;

/// The sources of so many groups on each of 16 interfaces, with 8 sources in a group. Every store
/// and every run gets the same records in the same orders.
class Workload {
public:
  explicit Workload(std::uint32_t groups) : groups_(groups) {}

  std::uint32_t groups() const { return groups_; }
  std::size_t size() const { return Status::numIntfs() * groups_ * Status::numSources(); }

  /// A count that is meant for the full size, in proportion to this one.
  std::size_t scaled(std::size_t count) const { return count * groups_ / Status::numGroups(); }

  /// In key order. Each generation has the same keys and other times.
  Records sorted(int generation) const;
  /// In the random order of the given number.
  Records shuffled(int generation, int order) const;
  /// As many records as there are, in a random order, with keys that none of the others has.
  Records absent(int order) const;

  /// Whether the record is all of one generation.
  static bool whole(Source const& record) {
    return record.expiryTime() == record.creationTime() + lifetime;
  }

private:
  static constexpr double lifetime = 260;

  Records make(int generation, char const* sourcePrefix) const;

  std::uint32_t groups_;
};

} // namespace Bench
