// The copies of links a redirect may use instead of a database read.

#include "service/core/redirect_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace brenvik {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const Link> ActiveLink(const std::string& alias,
                                       LinkState state = LinkState::Active) {
    Link link;
    link.alias = alias;
    link.longUrl = "https://example.com/" + alias;
    link.state = state;
    return std::make_shared<const Link>(std::move(link));
}

TEST(RedirectCache, GivesBackOnlyTheLinkOfTheAliasAskedForAndOnlyWhileFresh) {
    RedirectCache cache;
    const Clock::time_point start = Clock::now();
    // Far more aliases than slots: many share a slot, and a later one takes it over.
    const int count = static_cast<int>(RedirectCache::kEntriesPerTable) * 4;
    for (int i = 0; i < count; ++i) cache.Keep(ActiveLink("a" + std::to_string(i)), start);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const std::string alias = "a" + std::to_string(i);
        SCOPED_TRACE(alias);
        if (const auto link = cache.Find(alias, start)) {
            ++kept;
            EXPECT_EQ(link->alias, alias);
            EXPECT_EQ(link->longUrl, "https://example.com/" + alias);
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, static_cast<int>(RedirectCache::kEntriesPerTable));

    cache.Keep(ActiveLink("fresh"), start);
    EXPECT_NE(cache.Find("fresh", start + RedirectCache::kTimeToLive / 2), nullptr);
    EXPECT_EQ(cache.Find("fresh", start + RedirectCache::kTimeToLive), nullptr);

    cache.Keep(ActiveLink("off", LinkState::Disabled), start);
    EXPECT_EQ(cache.Find("off", start), nullptr);

    // Another cache (another service in this process) never sees these copies.
    cache.Keep(ActiveLink("mine"), start);
    RedirectCache other;
    EXPECT_EQ(other.Find("mine", start), nullptr);
}

// Two services in one process, answering on the same thread, each keep their own links.
TEST(RedirectCache, TwoCachesOnOneThreadKeepTheirLinksApart) {
    RedirectCache first;
    RedirectCache second;
    const Clock::time_point start = Clock::now();
    first.Keep(ActiveLink("one"), start);
    second.Keep(ActiveLink("two"), start);
    const auto one = first.Find("one", start);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->longUrl, "https://example.com/one");
    const auto two = second.Find("two", start);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->longUrl, "https://example.com/two");
    EXPECT_EQ(first.Find("two", start), nullptr);
    EXPECT_EQ(second.Find("one", start), nullptr);
}

}  // namespace
}  // namespace brenvik
