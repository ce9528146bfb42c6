/*
 * Builds the two operational replies: the metrics text, allowed only for loopback peers or listed
 * prefixes and carrying the store's link count, and a health check that turns the store's state
 * into 200 or 503.
 */
#include "service/http/status_pages.h"

#include "service/http/html_pages.h"

namespace brenvik {

HttpReply MetricsPage(const HttpRequest& request, const Metrics* metrics, ServingStore& store,
                      std::span<const AddressPrefix> allowedFrom) {
    if (metrics == nullptr) return NotFoundPage();
    bool allowed = request.clientIsLoopback;
    for (const AddressPrefix& prefix : allowedFrom) {
        allowed = allowed || prefix.Contains(request.clientAddress);
    }
    if (!allowed) return HtmlPage(403, "403", "<p>不允许从该地址读取运行指标</p>");
    const StoreStats stats = store.Stats(0);
    // -1 is passed as the link count when the store's stats failed, so the metrics page still
    // renders.
    const std::int64_t links = stats.ok ? stats.links : -1;
    return {200, "text/plain; version=0.0.4; charset=utf-8", metrics->Render(links), {}};
}

HttpReply HealthPage(ServingStore& store) {
    if (store.IsHealthy()) return {200, "text/plain; charset=utf-8", "ok\n", {}};
    return {503, "text/plain; charset=utf-8", "数据库不可用\n", {{"Retry-After", "5"}}};
}

}  // namespace brenvik
