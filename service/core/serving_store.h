#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "service/core/link.h"

namespace brenvik {

// What serving requests needs of a store: creates, redirects, visit counts, the
// health check and the link count for /metrics. Implementations are safe to call from
// many threads at once. Aliases compare byte for byte.
class ServingStore {
public:
    virtual ~ServingStore() = default;

    // Adds one link; returns only when an Inserted link is durable, so that it may be
    // acknowledged. Clashes are decided by the store's unique indexes.
    virtual InsertOutcome Insert(const Link& link) = 0;
    // The same, with the outcome handed to `done` instead of returned. A store that
    // writes inserts in groups on a thread of its own returns at once and calls `done`
    // there, once the group is durable, so that no thread waits per insert; otherwise
    // `done` runs before InsertThen returns.
    virtual void InsertThen(const Link& link, std::function<void(InsertOutcome)> done) {
        done(Insert(link));
    }
    // Whether a look-up may wait for seconds on another session's locks (a database
    // server under an operator's lock), so that the caller keeps it off threads that
    // serve other requests.
    virtual bool LookupsMayWait() const { return false; }
    virtual LookupResult FindByAlias(std::string_view alias) = 0;
    // The same for redirects and creates, which need no visit count: `visits` may
    // leave out the latest visits, so that the store can answer sooner.
    virtual LookupResult FindByAliasWithoutVisits(std::string_view alias) {
        return FindByAlias(alias);
    }
    // The generated link made earlier for this address, if any (deleted ones aside).
    virtual LookupResult FindGeneratedFor(std::string_view longUrl) = 0;
    // A disabled link to this address, if there is one (generated or custom).
    virtual LookupResult FindDisabledFor(std::string_view longUrl) = 0;
    // Counts one visit to a link read from this store (by its id); the count may reach
    // storage a little later, and is dropped when the link is gone by then.
    virtual void CountVisit(const Link& link) = 0;
    // Whether the store answers now and its latest writes went through (for the health
    // check): false while writes fail, and for good once the database is lost.
    virtual bool IsHealthy() = 0;
    // The links that are not deleted, their visits, and those made at or after `since`.
    virtual StoreStats Stats(std::int64_t since) = 0;
};

}  // namespace brenvik
