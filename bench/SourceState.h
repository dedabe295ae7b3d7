// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a peer needs to hold sources: their hash, and a value without a second copy of the key.

#include "Workload.h"

namespace Bench {

struct SourceHash {
  std::size_t operator()(SourceKey const& key) const { return key.hash(); }
};

/// All of a record but its key.
class SourceState {
public:
  SourceState() = default;
  explicit SourceState(Source const& record)
      : filterMode_(record.filterMode()),
        creationTime_(record.creationTime()),
        expiryTime_(record.expiryTime()) {}

  Source record(SourceKey const& key) const {
    Source record(key);
    record.filterModeIs(filterMode_);
    record.creationTimeIs(creationTime_);
    record.expiryTimeIs(expiryTime_);
    return record;
  }

private:
  Routing::Gmp::Glarn::FilterMode filterMode_{};
  ZetGlarn::PackedDouble creationTime_;
  ZetGlarn::PackedDouble expiryTime_;
};

} // namespace Bench
