#pragma once

// service/observability: what the service counts and logs about its own work.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "service/core/fixed_paths.h"

namespace brenvik {

// A latency histogram with fixed buckets, safe to update from any thread.
class LatencyHistogram {
public:
    static constexpr std::array<double, 12> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                       0.05,   0.1,   0.25,   0.5,   1,    5};

    void Observe(std::chrono::nanoseconds duration);
    // The histogram in the Prometheus text format (the # TYPE line included).
    void Render(std::string& out, const char* name, const char* help) const;

private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets_{};  // last: above all
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> sumNanoseconds_{0};
};

// The service's counters, rendered in the Prometheus text exposition format.
// Updates are lock-free; a scrape reads each value once.
class Metrics {
public:
    void CountRequest(Route route, int status, std::chrono::nanoseconds duration);
    void CountStoreCall(std::chrono::nanoseconds duration, bool failed);

    // Every metric; `links` is the number of links in the store, or negative when the
    // store could not say.
    std::string Render(std::int64_t links) const;

private:
    static constexpr std::array<int, 15> kStatuses = {200, 302, 400, 403, 404, 405, 408, 409,
                                                      410, 413, 429, 431, 500, 503, 0};
    static std::size_t StatusSlot(int status);

    std::array<std::array<std::atomic<std::uint64_t>, kStatuses.size()>,
               static_cast<std::size_t>(Route::Count)>
        requests_{};
    std::atomic<std::uint64_t> rateLimited_{0};
    std::atomic<std::uint64_t> storeErrors_{0};
    LatencyHistogram createLatency_;
    LatencyHistogram redirectLatency_;
    LatencyHistogram storeLatency_;
};

}  // namespace brenvik
