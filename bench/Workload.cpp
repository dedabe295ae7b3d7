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

} // namespace

Records Workload::sorted(int generation) const {
  auto const groups = addresses("ff3e::8000:", groups_);
  auto const sources = addresses("2001:db8::", Status::numSources());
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

Records Workload::shuffled(int generation, int order) const {
  Records records = sorted(generation);
  std::ranges::shuffle(records, std::mt19937_64(order));
  return records;
}

} // namespace Bench
