#include <mutex>

#include "service/store/postgres/postgres_link_store.h"
#include "service/store/postgres/postgres_pool.h"
#include "service/store/postgres/postgres_time_limits.h"

namespace brenvik {

LookupResult PostgresLinkStore::Find(const char* statement, std::string_view key) {
    if (!FitsInText(key)) return {LookupStatus::NotFound, {}};
    LookupResult result{LookupStatus::Failed, {}};
    bool trial = false;
    {
        // Reads failed and none has succeeded since: one request at a time tries the
        // database and the others fail at once, so that requests do not hold request
        // threads one after another, each for its whole time, while the database
        // cannot answer them, and the first request after it recovers goes through.
        std::lock_guard lock(healthMutex_);
        if (reads_.failed && Clock::now() - reads_.at < kFailureMemory) {
            if (readTrial_) return result;
            readTrial_ = trial = true;
        }
    }
    const auto deadline = RequestDeadline();
    pool_->RetryOnce(deadline, [&](PostgresConnection& connection) {
        result = connection.Find(statement, key);
        return result.status != LookupStatus::Failed;
    });
    std::lock_guard lock(healthMutex_);
    reads_ = {result.status == LookupStatus::Failed, Clock::now()};
    if (trial) readTrial_ = false;
    return result;
}

LookupResult PostgresLinkStore::FindByAlias(std::string_view alias) {
    return Find("by_alias", alias);
}

LookupResult PostgresLinkStore::FindGeneratedFor(std::string_view longUrl) {
    return Find("generated_for", longUrl);
}

LookupResult PostgresLinkStore::FindDisabledFor(std::string_view longUrl) {
    return Find("disabled_for", longUrl);
}

}  // namespace brenvik
