/*
 * Each call locks only the shard its thread id hashes to, so threads meet on a lock only when
 * their ids fall in the same one of the 16 shards.
 */
#include "service/store/sqlite/sharded_visit_counts.h"

#include <functional>
#include <thread>

namespace brenvik {

void ShardedVisitCounts::Count(std::int64_t linkId) {
    Shard& shard = ThisThreadsShard();
    std::lock_guard lock(shard.mutex);
    AddVisits(shard.counts, linkId);
}

void ShardedVisitCounts::Keep(const VisitCounts& visits) {
    Shard& shard = ThisThreadsShard();
    std::lock_guard lock(shard.mutex);
    AddVisits(shard.counts, visits);
}

VisitCounts ShardedVisitCounts::Take() {
    VisitCounts visits;
    // Locks one shard at a time: a count added to a shard already emptied waits for the next Take.
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        AddVisits(visits, shard.counts);
        shard.counts.clear();
    }
    return visits;
}

ShardedVisitCounts::Shard& ShardedVisitCounts::ThisThreadsShard() {
    return shards_[std::hash<std::thread::id>{}(std::this_thread::get_id()) % shards_.size()];
}

}  // namespace brenvik
