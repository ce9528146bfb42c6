#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/core/link_store.h"

namespace brenvik {

// Active links recently redirected to, kept by each request thread for itself (no
// lock, nothing shared), so that a busy alias is answered without a database read.
//
// Note: an entry is used for at most kTimeToLive after it was read, so a link disabled
// or deleted through another instance or an operator command stops redirecting
// within that time on every instance. Only active links are kept: a link that is
// missing or gone is read again at every request.
class RedirectCache {
public:
    static constexpr auto kTimeToLive = std::chrono::seconds(2);
    // Slots per thread; a link takes the slot its alias hashes to, in place of the
    // one there before.
    static constexpr std::size_t kEntriesPerThread = 4096;

    RedirectCache();

    // The link read for `alias` less than kTimeToLive ago on this thread, or null.
    // Valid until this thread's next call.
    const Link* Find(std::string_view alias, std::chrono::steady_clock::time_point now);
    void Keep(const Link& link, std::chrono::steady_clock::time_point now);

private:
    const std::uint64_t id_;  // tells this cache's entries from another's on a thread
};

}  // namespace brenvik
