#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "service/core/transfer_store.h"

namespace brenvik {

// The import both stores make when a batch cannot go in whole: one row at a time, in
// a transaction the store has begun, so that a clash names its link. `insertRow`
// writes one link; `findStored` reads the link a clash met, by its alias.
//
// Starts from `batch` (the feed's first, already taken) and goes on with the feed. A
// clash with the same link already stored counts it as present; any other clash,
// whether or not the look-up answered, sets `clashAt` to its index and stops there,
// as does a failure. True when every link went in or was present and the feed ended
// well: the caller commits. False otherwise, with the counts back at 0: the caller
// rolls back.
bool InsertRowByRow(std::optional<std::span<const Link>> batch, LinkFeed& feed,
                    const std::function<InsertOutcome(const Link&)>& insertRow,
                    const std::function<LookupResult(std::string_view)>& findStored,
                    BatchOutcome& outcome);

}  // namespace brenvik
