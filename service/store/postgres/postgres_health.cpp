#include <mutex>

#include "service/store/postgres/postgres_link_store.h"
#include "service/store/postgres/postgres_pool.h"
#include "service/store/postgres/postgres_time_limits.h"

namespace brenvik {

void PostgresLinkStore::NoteOutcome(Outcome& kind, bool ok) {
    std::lock_guard lock(healthMutex_);
    kind = {!ok, Clock::now()};
}

// After a failed write, a write (of a row to itself) says whether writes work again.
bool PostgresLinkStore::IsHealthy() {
    const auto now = Clock::now();
    std::lock_guard lock(healthMutex_);
    bool recent = false;
    for (const Outcome& kind : {reads_, writes_}) {
        if (kind.failed && now - kind.at < kFailureMemory) return false;
        recent = recent || now - kind.at < kHealthFresh;
    }
    return recent;
}

void PostgresLinkStore::RunHealthProbe() {
    std::unique_ptr<PostgresConnection> probe;
    std::unique_lock lock(healthMutex_);
    while (!healthStopping_) {
        healthWake_.wait_for(lock, kHealthProbeInterval, [this] { return healthStopping_; });
        const auto now = Clock::now();
        // Requests say enough while they come and succeed.
        const bool probeWrite = writes_.failed;
        if (healthStopping_ ||
            (!probeWrite && !reads_.failed && now - reads_.at < kHealthProbeInterval)) {
            continue;
        }
        lock.unlock();
        const auto deadline = now + limits_.requestTime;
        if (probe && probe->broken) probe.reset();
        if (!probe) probe = pool_->Connect(deadline, nullptr);
        bool ok = false, wrote = false;
        if (probe) {
            probe->deadline = deadline;
            // Through the links table, so that a lock on it shows.
            ok = Succeeded(probe->Run("health", "SELECT 1 FROM links LIMIT 1"));
            // After a failed write, a write of a row to itself says whether writes work
            // again, so that health comes back without waiting for a request's write.
            wrote = ok && probeWrite &&
                    Succeeded(probe->Run("health", "UPDATE schema_version SET version = version"));
        }
        lock.lock();
        reads_ = {!ok, Clock::now()};
        if (probeWrite && writes_.at < now) writes_ = {!wrote, Clock::now()};  // unless fresher
    }
}

}  // namespace brenvik
