#pragma once

#include <memory>
#include <string>

#include "service/link_store.h"
#include "service/postgres_link_store.h"

namespace brenvik {

// The store `database` names: a PostgreSQL connection URI (postgresql://… or
// postgres://…) opens the shared PostgreSQL store, anything else is the path of a
// SQLite file. Null when it cannot be opened; `error` then says why. `postgres`
// bounds a PostgreSQL store.
std::unique_ptr<LinkStore> OpenLinkStore(const std::string& database, std::string& error,
                                         const PostgresLimits& postgres = {});

}  // namespace brenvik
