#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brenvik {

// A token bucket per client address: each holds up to `perMinute` tokens and gains
// `perMinute` of them a minute; a create spends one. Zero disables the limit.
//
// The buckets are spread over shards with a lock each, and a bucket left alone for a
// minute (full again, the same as a new one) is forgotten by a sweep that takes a few
// steps per call: a call costs the same however many clients there are.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}

    // Zero when the client may go ahead (a token is spent), otherwise the whole
    // seconds to wait before a token is there again.
    int SecondsUntilAllowed(const std::string& client, Clock::time_point now = Clock::now());

    // Buckets currently kept, over all shards.
    std::size_t BucketCount() const;

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    // A bucket to look at again once `due` has passed.
    struct Expiry {
        Clock::time_point due;
        std::string client;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, Bucket> buckets;
        std::deque<Expiry> expiries;  // one per bucket, roughly in order of `due`
    };
    static constexpr std::size_t kShards = 16;

    static void Sweep(Shard& shard, Clock::time_point now);

    const int perMinute_;
    std::array<Shard, kShards> shards_;
};

}  // namespace brenvik
