/*
 * Counts requests and store calls in lock-free atomics and renders them as Prometheus text. Each
 * request lands in a route-by-status cell; creates and redirects also feed their own latency
 * histograms, and a 429 on a create raises the rate-limit total. Store calls feed a third
 * histogram and an error counter. Render reads each value once with relaxed loads, so different
 * counters in one scrape may reflect slightly different moments.
 */
#include "service/observability/metrics.h"

#include <cstdio>

namespace brenvik {

namespace {

// Indexed by Route's numeric value: one name per Route, in the enum's order.
constexpr std::array<const char*, static_cast<std::size_t>(Route::Count)> kRouteNames = {
    "create", "redirect", "healthz", "home", "metrics", "other"};

// %.9g drops trailing zeros, so bounds print as 0.0005 or 5 rather than as fixed-width decimals.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The # HELP and # TYPE lines that must precede a metric's samples in the text format.
void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

}  // namespace

void LatencyHistogram::Observe(std::chrono::nanoseconds duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    // The slot is the first bound the time does not exceed, so a time equal to a bound lands in
    // that bound's bucket: 0.001 s goes to slot 1 (le 0.001), 0.0011 s to slot 2, and anything
    // over 5 s to slot 12, the overflow.
    std::size_t slot = 0;
    while (slot < kBounds.size() && seconds > kBounds[slot]) ++slot;
    buckets_[slot].fetch_add(1, std::memory_order_relaxed);
    // A negative duration adds nothing to the sum but is still counted, in bucket 0.
    sumNanoseconds_.fetch_add(
        static_cast<std::uint64_t>(duration.count() > 0 ? duration.count() : 0),
        std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
}

void LatencyHistogram::Render(std::string& out, const char* name, const char* help) const {
    Header(out, name, "histogram", help);
    // Buckets first and the count from their total, so that a scrape racing with
    // updates still shows a consistent histogram.
    std::uint64_t cumulative = 0;
    // Goes one past the bounds so the last line is +Inf; each le line shows every observation at
    // or below its bound, so +Inf equals the total.
    for (std::size_t slot = 0; slot <= kBounds.size(); ++slot) {
        cumulative += buckets_[slot].load(std::memory_order_relaxed);
        out += name;
        out += "_bucket{le=\"";
        out += slot < kBounds.size() ? Number(kBounds[slot]) : "+Inf";
        out += "\"} " + std::to_string(cumulative) + "\n";
    }
    // The sum is kept in integer nanoseconds so fetch_add stays exact; it becomes seconds only
    // here.
    const double sum = static_cast<double>(sumNanoseconds_.load(std::memory_order_relaxed)) / 1e9;
    out += std::string(name) + "_sum " + Number(sum) + "\n";
    out += std::string(name) + "_count " + std::to_string(cumulative) + "\n";
}

std::size_t Metrics::StatusSlot(int status) {
    // Searches all but the last entry, so any unlisted status, say 418, maps to the final slot,
    // whose 0 renders as "other".
    for (std::size_t slot = 0; slot + 1 < kStatuses.size(); ++slot) {
        if (kStatuses[slot] == status) return slot;
    }
    return kStatuses.size() - 1;
}

void Metrics::CountRequest(Route route, int status, std::chrono::nanoseconds duration) {
    requests_[static_cast<std::size_t>(route)][StatusSlot(status)].fetch_add(
        1, std::memory_order_relaxed);
    // Only create and redirect have histograms; other routes are counted by status alone.
    if (route == Route::Create) {
        createLatency_.Observe(duration);
        // A rate-limited create is counted both in the route/status table and in this total.
        if (status == 429) rateLimited_.fetch_add(1, std::memory_order_relaxed);
    } else if (route == Route::Redirect) {
        redirectLatency_.Observe(duration);
    }
}

void Metrics::CountStoreCall(std::chrono::nanoseconds duration, bool failed) {
    storeLatency_.Observe(duration);
    if (failed) storeErrors_.fetch_add(1, std::memory_order_relaxed);
}

std::string Metrics::Render(std::int64_t links) const {
    std::string out;
    Header(out, "brenvik_http_requests_total", "counter",
           "Requests answered, by route and status.");
    for (std::size_t route = 0; route < requests_.size(); ++route) {
        for (std::size_t slot = 0; slot < kStatuses.size(); ++slot) {
            const std::uint64_t count = requests_[route][slot].load(std::memory_order_relaxed);
            // Cells never hit are skipped, so a route/status pair appears only once it has been
            // seen.
            if (count == 0) continue;
            out += "brenvik_http_requests_total{route=\"";
            out += kRouteNames[route];
            out += "\",status=\"";
            out += kStatuses[slot] != 0 ? std::to_string(kStatuses[slot]) : "other";
            out += "\"} " + std::to_string(count) + "\n";
        }
    }
    createLatency_.Render(out, "brenvik_create_duration_seconds",
                          "Time to answer a create, the durable commit included.");
    redirectLatency_.Render(out, "brenvik_redirect_duration_seconds", "Time to answer a redirect.");
    Header(out, "brenvik_rate_limited_total", "counter",
           "Creates refused because the client went over its rate limit.");
    out += "brenvik_rate_limited_total " + std::to_string(rateLimited_.load()) + "\n";
    Header(out, "brenvik_store_errors_total", "counter",
           "Calls to the link store that failed (database unreachable or erring).");
    out += "brenvik_store_errors_total " + std::to_string(storeErrors_.load()) + "\n";
    storeLatency_.Render(out, "brenvik_store_duration_seconds",
                         "Time of each call to the link store.");
    // Negative means the store could not say, so the gauge is left out rather than reported as a
    // number.
    if (links >= 0) {
        Header(out, "brenvik_links", "gauge", "Links in the store (deleted ones aside).");
        out += "brenvik_links " + std::to_string(links) + "\n";
    }
    return out;
}

}  // namespace brenvik
