/*
 * Chooses the store by the database string: a PostgreSQL URI opens PostgreSQL with use.postgres;
 * anything else opens SQLite with the check and checkpoint settings from use.
 */
#include "service/store/link_store_factory.h"

#include "service/store/sqlite/sqlite_link_store.h"

namespace brenvik {

std::unique_ptr<LinkStore> OpenLinkStore(const std::string& database, EventLog& events,
                                         std::string& error, StoreUse use) {
    if (IsPostgresUri(database))
        return PostgresLinkStore::Open(database, use.postgres, events, error);
    return SqliteLinkStore::Open(database, events, error,
                                 {.checkAtOpen = use.checkAtOpen, .checkpoints = use.checkpoints});
}

}  // namespace brenvik
