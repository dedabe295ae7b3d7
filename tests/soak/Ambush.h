// SPDX-License-Identifier: Apache-2.0
#pragma once

// Resizes and compactions take up too little of a writer's time for a kill from outside to meet
// them often, and such a kill cannot tell what it has met. So the writer is interrupted at random
// instants, its call stack is read, and it sends itself SIGKILL if it is found at the chosen site.

#include <array>
#include <atomic>
#include <cstdint>

namespace Soak {

enum class Site { none, slotGrowth, bucketGrowth, slotShrink, bucketShrink, compaction, recovery };

struct SiteInfo {
  Site site;
  char const* name;
  /// The function that is on the stack all through the site, and never elsewhere.
  char const* symbol;
};

inline constexpr std::array sites{
    // A growth sets up its slots over the insertions before it, and then only publishes them.
    SiteInfo{Site::slotGrowth, "slot growth", "_ZN5Glarn15SlotWriterTable13prepareGrowthEv"},
    SiteInfo{Site::bucketGrowth, "bucket growth", "_ZN5Glarn13WriterHashMap11growBucketsEv"},
    SiteInfo{Site::slotShrink, "slot shrink", "_ZN5Glarn10WriterCore18doMaybeShrinkSlotsEj"},
    SiteInfo{Site::bucketShrink, "bucket shrink", "_ZN5Glarn13WriterHashMap13shrinkBucketsEv"},
    SiteInfo{Site::compaction, "compaction", "_ZN5Glarn13ConquerWriter7compactEm"},
    SiteInfo{Site::recovery, "recovery", "_ZN5Glarn10WriterCore10initializeEv"},
};

/// While it lives, this process may die at the ordered site, and clears the order if it does.
class Ambush {
public:
  Ambush(std::atomic<Site>& order, std::uint32_t seed);
  Ambush(Ambush const&) = delete;
  Ambush& operator=(Ambush const&) = delete;
  ~Ambush();
};

/// From now on this process is held up for some microseconds at random instants, which widens races
/// that are otherwise a few instructions wide. It uses the same timer as an ambush.
void stumble(std::uint32_t seed);

} // namespace Soak
