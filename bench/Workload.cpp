// SPDX-License-Identifier: Apache-2.0
#include "Workload.h"

#include <algorithm>
#include <random>

namespace Bench {
namespace {

/// The addresses from the prefix plus 1 upwards.
std::vector<Bexa::Ip6Addr> addresses(char const* prefix, std::size_t count) {
  std::vector<Bexa::Ip6Addr> result;
  for (std::size_t number = 1; number <= count; ++number)
    result.emplace_back(fmt::format("{}{:x}", prefix, number));
  return result;
}

Records shuffledBy(int order, Records records) {
  std::ranges::shuffle(records, std::mt19937_64(order));
  return records;
}

} // namespace

Records Workload::sorted(int generation) const { return make(generation, "2001:db8::"); }

Records Workload::shuffled(int generation, int order) const {
  return shuffledBy(order, sorted(generation));
}

Records Workload::absent(int order) const { return shuffledBy(order, make(0, "2001:db8:0:1::")); }

Records Workload::make(int generation, char const* sourcePrefix) const {
  auto const groups = addresses("ff3e::8000:", groups_);
  auto const sources = addresses(sourcePrefix, Status::numSources());
  Records records;
  records.reserve(size());
  for (std::size_t intf = 1; intf <= Status::numIntfs(); ++intf) {
    Bexa::IntfId const intfId(fmt::format("ethernet{}", intf));
    for (auto const& group : groups) {
      for (auto const& source : sources) {
        Source& record = records.emplace_back(SourceKey(intfId, group, source));
        record.filterModeIs(Routing::Gmp::Glarn::FilterMode::include);
        record.creationTimeIs(static_cast<double>(generation * size() + records.size()));
        record.expiryTimeIs(record.creationTime() + lifetime);
      }
    }
  }
  return records;
}

} // namespace Bench
