#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "service/core/link.h"

namespace brenvik {

// What an operator's commands need of a store: listing, showing and changing links,
// and the counts. Implementations are safe to call from many threads at once.
class AdminStore {
public:
    virtual ~AdminStore() = default;

    // Up to `limit` links that are not deleted, newest first.
    virtual bool ForNewestLinks(std::size_t limit,
                                const std::function<void(const Link&)>& visit) = 0;
    // One link with all its visits, tombstones included.
    virtual LookupResult FindByAlias(std::string_view alias) = 0;
    // Disables, enables or deletes a link that is not deleted yet.
    virtual ChangeOutcome SetState(std::string_view alias, LinkState state,
                                   std::string_view reason) = 0;
    // Removes a deleted custom link's tombstone, so that its alias may be taken again.
    virtual ChangeOutcome Release(std::string_view alias) = 0;
    // The links that are not deleted, their visits, and those made at or after `since`.
    virtual StoreStats Stats(std::int64_t since) = 0;
};

}  // namespace brenvik
