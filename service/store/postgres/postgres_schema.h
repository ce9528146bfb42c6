#pragma once

#include <string>

#include "service/core/event_log.h"

namespace brenvik {

// Creates the schema or brings it up to date, one instance at a time: the others wait
// (without a snapshot, which an index built concurrently would wait for) until it is
// done, saying so in `log`. False, with `error` saying why, when the database cannot be
// brought to the version this program knows (or is newer).
bool UpgradePostgresSchema(const std::string& uri, EventLog& log, std::string& error);

}  // namespace brenvik
