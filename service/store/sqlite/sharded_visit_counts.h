#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "service/store/shared/visit_counts.h"

namespace brenvik {

// Visits counted in memory by many threads at once. Counts go to shards with a lock
// each, chosen by the counting thread, so that request threads rarely wait for one
// another, even all counting one link.
class ShardedVisitCounts {
public:
    // One visit to the link.
    void Count(std::int64_t linkId);
    // Counts that could not be written, kept for the next try.
    void Keep(const VisitCounts& visits);
    // Empties every shard into one table, adding up a link's counts.
    VisitCounts Take();

private:
    struct Shard {
        std::mutex mutex;
        VisitCounts counts;
    };
    Shard& ThisThreadsShard();

    std::array<Shard, 16> shards_;
};

}  // namespace brenvik
