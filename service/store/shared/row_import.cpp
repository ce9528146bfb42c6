/*
 * Inserts the first batch and then each batch the feed hands over, one link at a time. A running
 * index across batches makes clashAt count from the feed's first link.
 */
#include "service/store/shared/row_import.h"

namespace brenvik {

bool InsertRowByRow(std::optional<std::span<const Link>> batch, LinkFeed& feed,
                    const std::function<InsertOutcome(const Link&)>& insertRow,
                    const std::function<LookupResult(std::string_view)>& findStored,
                    BatchOutcome& outcome) {
    // Clears both counts and returns false; clashAt keeps whatever was set.
    const auto undone = [&outcome] {
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return false;
    };
    std::size_t index = 0;
    // Ends on an empty batch (the feed is done) or a missing one (the feed failed), told apart
    // after the loop.
    for (; batch && !batch->empty(); batch = feed.Next()) {
        for (const Link& link : *batch) {
            const InsertOutcome inserted = insertRow(link);
            if (inserted == InsertOutcome::Clash) {
                const LookupResult existing = findStored(link.alias);
                if (existing.status == LookupStatus::Found &&
                    IsAlreadyPresent(existing.link, link)) {
                    ++outcome.alreadyPresent;
                    ++index;
                    continue;
                }
                // Reached when the look-up failed, found nothing, or found a different link; the
                // Clash then stops the import below.
                outcome.clashAt = index;
            }
            if (inserted != InsertOutcome::Inserted) return undone();
            ++outcome.inserted;
            ++index;
        }
    }
    if (!batch) return undone();
    return true;
}

}  // namespace brenvik
