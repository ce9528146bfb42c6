#include "service/core/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace brenvik {

namespace {

// An empty bucket is full again after a minute, whatever the rate.
constexpr auto kRefillTime = std::chrono::minutes(1);

// Expiries looked at per call: more than the one bucket a call can add, so that the
// sweep keeps up.
constexpr int kSweepSteps = 4;

}  // namespace

void RateLimiter::Sweep(Shard& shard, Clock::time_point now) {
    for (int step = 0; step < kSweepSteps && !shard.expiries.empty(); ++step) {
        Expiry& next = shard.expiries.front();
        if (next.due > now) return;
        const auto found = shard.buckets.find(next.client);
        if (found != shard.buckets.end()) {
            const auto fullAt = found->second.updated + kRefillTime;
            if (fullAt > now) {
                // Used since: look again when it can be full.
                shard.expiries.push_back({fullAt, std::move(next.client)});
                shard.expiries.pop_front();
                continue;
            }
            shard.buckets.erase(found);
        }
        shard.expiries.pop_front();
    }
}

int RateLimiter::SecondsUntilAllowed(const std::string& client, Clock::time_point now) {
    if (perMinute_ <= 0) return 0;
    const double perSecond = perMinute_ / 60.0;
    Shard& shard = shards_[std::hash<std::string>{}(client) % kShards];
    std::lock_guard lock(shard.mutex);
    Sweep(shard, now);
    auto [entry, isNew] = shard.buckets.try_emplace(client);
    Bucket& bucket = entry->second;
    if (isNew) {
        bucket.tokens = perMinute_;
        shard.expiries.push_back({now + kRefillTime, client});
    } else {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        bucket.tokens =
            std::min<double>(perMinute_, bucket.tokens + std::max(0.0, elapsed) * perSecond);
    }
    bucket.updated = std::max(bucket.updated, now);
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return 0;
    }
    // The small allowance keeps rounding noise from adding a whole second.
    return std::max(1, static_cast<int>(std::ceil((1.0 - bucket.tokens) / perSecond - 1e-9)));
}

std::size_t RateLimiter::BucketCount() const {
    std::size_t count = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        count += shard.buckets.size();
    }
    return count;
}

}  // namespace brenvik
