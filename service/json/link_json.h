#pragma once

// service/json: links and replies as JSON, written and read by jansson.

#include <optional>
#include <string>
#include <string_view>

#include "service/core/link_store.h"

namespace brenvik {

// One link as one JSON object on one line, the record of an export and of
// `links list --format jsonl`:
// {"alias":…,"longurl":…,"generated":bool,"created":seconds,"visits":count}, then
// "state" unless the link is active and "reason" unless it has none. An active link
// without a reason reads as before links had states, so older imports take it whole.
std::string LinkToJson(const Link& link);

// The link of one record, or empty with `why` set. Unknown members are ignored;
// alias and longurl are required and must pass the service's rules.
std::optional<Link> LinkFromJson(std::string_view text, std::string& why);

}  // namespace brenvik
