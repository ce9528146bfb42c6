#include "service/cli/database_display_name.h"

#include <algorithm>

#include "service/store/postgres/postgres_link_store.h"

namespace brenvik {

std::string DatabaseDisplayName(const std::string& database) {
    if (!IsPostgresUri(database)) return database;
    const std::size_t start = database.find("://") + 3;
    const std::size_t authorityEnd = std::min(database.find_first_of("/?", start), database.size());
    const std::size_t at = database.rfind('@', authorityEnd);
    const std::size_t colon = database.find(':', start);
    if (at == std::string::npos || at < start || colon > at) return database;
    return database.substr(0, colon + 1) + "***" + database.substr(at);
}

}  // namespace brenvik
