#pragma once

#include <string>

namespace brenvik {

// The database as messages may show it: a PostgreSQL connection URI without its
// password ("postgresql://user:***@host/db"), anything else as it stands.
std::string DatabaseDisplayName(const std::string& database);

}  // namespace brenvik
