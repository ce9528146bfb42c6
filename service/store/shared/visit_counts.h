#pragma once

#include <cstdint>
#include <unordered_map>

#include "service/core/link.h"

namespace brenvik {

// Visits by link id, counted in memory until a store writes them.
using VisitCounts = std::unordered_map<std::int64_t, std::int64_t>;

// Adds `count` visits to the link's, stopping at the largest int64.
inline void AddVisits(VisitCounts& counts, std::int64_t linkId, std::int64_t count = 1) {
    std::int64_t& total = counts[linkId];
    total = SaturatingAdd(total, count);
}

// Adds every link's visits in `more` to `counts` (counts put back after a failed
// write, or gathered from several tables into one).
inline void AddVisits(VisitCounts& counts, const VisitCounts& more) {
    for (const auto& [linkId, count] : more) AddVisits(counts, linkId, count);
}

}  // namespace brenvik
