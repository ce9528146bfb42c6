#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "service/core/link_store.h"

namespace brenvik {

// Active links recently redirected to, so that a busy alias is answered without a
// database read. The slots belong to the cache: each thread keeps mostly to one table
// of its own, chosen by its id, so that request threads seldom wait on each other's
// lock and several caches in one process never see or evict each other's links.
//
// Note: an entry is used for at most kTimeToLive after it was read, so a link disabled
// or deleted through another instance or an operator command stops redirecting
// within that time on every instance. Only active links are kept: a link that is
// missing or gone is read again at every request.
class RedirectCache {
public:
    static constexpr auto kTimeToLive = std::chrono::seconds(2);
    // Slots per table; a link takes the slot its alias hashes to, in place of the one
    // there before. All tables together hold as many links as 8 request threads kept
    // with 4,096 each.
    static constexpr std::size_t kEntriesPerTable = 2048;

    RedirectCache();

    // The link read for `alias` less than kTimeToLive ago, or null.
    std::shared_ptr<const Link> Find(std::string_view alias,
                                     std::chrono::steady_clock::time_point now);
    void Keep(std::shared_ptr<const Link> link, std::chrono::steady_clock::time_point now);

private:
    struct Slot {
        std::shared_ptr<const Link> link;
        std::chrono::steady_clock::time_point readAt;
    };
    // Apart in memory, so that two threads' tables do not share a cache line.
    struct alignas(64) Table {
        std::mutex mutex;
        std::vector<Slot> slots;
    };
    // More tables than request threads usually run, so that few threads share one.
    static constexpr std::size_t kTables = 16;

    Table& TableOfThisThread();

    std::array<Table, kTables> tables_;
};

}  // namespace brenvik
