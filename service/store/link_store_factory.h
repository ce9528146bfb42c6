#pragma once

// service/store: opening the store that a database name or URI names.

#include <memory>
#include <string>

#include "service/core/event_log.h"
#include "service/core/link_store.h"
#include "service/store/postgres/postgres_link_store.h"

namespace brenvik {

// How a process uses the store it opens.
struct StoreUse {
    // Reads the whole SQLite file before use and refuses a damaged one (the service
    // at start-up).
    bool checkAtOpen = false;
    // Copies SQLite's WAL into the database; a short-lived operator command leaves
    // that to the service.
    bool checkpoints = true;
    // How far a PostgreSQL store may go.
    PostgresLimits postgres = {};
};

// The store `database` names: a PostgreSQL connection URI (postgresql://… or
// postgres://…) opens the shared PostgreSQL store, anything else is the path of a
// SQLite file. Null when it cannot be opened; `error` then says why. The store writes
// what an operator must read to `events`, which outlives it.
std::unique_ptr<LinkStore> OpenLinkStore(const std::string& database, EventLog& events,
                                         std::string& error, StoreUse use = {});

}  // namespace brenvik
