// The per-thread copies of links a redirect may use instead of a database read.

#include "service/core/redirect_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvik {
namespace {

using Clock = std::chrono::steady_clock;

Link ActiveLink(const std::string& alias) {
    Link link;
    link.alias = alias;
    link.longUrl = "https://example.com/" + alias;
    return link;
}

TEST(RedirectCache, GivesBackOnlyTheLinkOfTheAliasAskedForAndOnlyWhileFresh) {
    RedirectCache cache;
    const Clock::time_point start = Clock::now();
    // Far more aliases than slots: many share a slot, and a later one takes it over.
    const int count = static_cast<int>(RedirectCache::kEntriesPerThread) * 4;
    for (int i = 0; i < count; ++i) cache.Keep(ActiveLink("a" + std::to_string(i)), start);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const std::string alias = "a" + std::to_string(i);
        SCOPED_TRACE(alias);
        if (const Link* link = cache.Find(alias, start)) {
            ++kept;
            EXPECT_EQ(link->alias, alias);
            EXPECT_EQ(link->longUrl, "https://example.com/" + alias);
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, static_cast<int>(RedirectCache::kEntriesPerThread));

    cache.Keep(ActiveLink("fresh"), start);
    EXPECT_NE(cache.Find("fresh", start + RedirectCache::kTimeToLive / 2), nullptr);
    EXPECT_EQ(cache.Find("fresh", start + RedirectCache::kTimeToLive), nullptr);

    Link disabled = ActiveLink("off");
    disabled.state = LinkState::Disabled;
    cache.Keep(disabled, start);
    EXPECT_EQ(cache.Find("off", start), nullptr);

    // Another cache (another service in this process) never sees these copies.
    cache.Keep(ActiveLink("mine"), start);
    RedirectCache other;
    EXPECT_EQ(other.Find("mine", start), nullptr);
}

}  // namespace
}  // namespace brenvik
