#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/core/block_list.h"
#include "service/core/link_rules.h"
#include "service/core/rate_limiter.h"
#include "service/core/redirect_cache.h"
#include "service/core/serving_store.h"
#include "service/http/address_prefix.h"
#include "service/http/trusted_proxies.h"
#include "service/observability/metrics.h"

namespace brenvik {

inline constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024;

struct HttpReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// One request as the HTTP layer hands it over; `path` is still percent-encoded and
// has no query.
struct HttpRequest {
    std::string_view method;
    std::string_view path;
    std::string_view contentType;  // "" when the header is absent
    std::string_view body;
    bool bodyTooLarge = false;
    std::string clientAddress;  // the peer
    bool clientIsLoopback = false;
    std::string forwardedFor;  // X-Forwarded-For, its lines joined with ","
};

struct ServiceSettings {
    // Origin and path prefix of the short addresses, without a trailing "/".
    std::string publicUrl;
    // Addresses that lead back to this service and must not be shortened.
    std::vector<WebOrigin> ownOrigins;
    int createsPerMinute = 60;  // per client address; 0: no limit
    bool limitLoopback = false;
    // Peers besides loopback that may read /metrics.
    std::vector<AddressPrefix> metricsFrom;
    // Proxies whose X-Forwarded-For names the client.
    std::vector<AddressPrefix> trustedProxies;
};

// The service's answers, independent of the HTTP library: creates at POST
// /create.php, redirects at GET /<alias>, a home page and a health check.
class ShorteningService {
public:
    // `metrics`, when given, counts every request and is served at /metrics; it must
    // outlive the service.
    ShorteningService(ServingStore& store, ServiceSettings settings, Metrics* metrics = nullptr);

    using ReplyHandler = std::function<void(HttpReply)>;

    // Answers a request, waiting for the reply.
    HttpReply Handle(const HttpRequest& request);
    // Answers a request through `reply`: before returning, except for a create when
    // the store writes in the background (CreatesInBackground), whose reply then comes
    // from the store's thread once the link is durable.
    void HandleThen(const HttpRequest& request, ReplyHandler reply);
    bool CreatesInBackground() const { return store_.InsertsInBackground(); }
    // Hosts refused from now on (null: none); safe while requests are served.
    void SetBlockList(std::shared_ptr<const BlockList> blockList);

private:
    HttpReply Dispatch(const HttpRequest& request, Route& route);
    struct CreateJob;
    void Create(const HttpRequest& request, ReplyHandler reply);
    void CreateGenerated(std::shared_ptr<CreateJob> job);
    void CreateFound(CreateJob& job, const Link& link, std::string_view message);
    void CreateUnavailable(CreateJob& job, std::string_view alias);
    HttpReply CreateReply(int status, bool success, std::string_view alias,
                          std::string_view longUrl, std::string_view message) const;
    HttpReply MetricsPage(const HttpRequest& request);
    HttpReply Redirect(std::string_view encodedAlias, bool countVisit);
    HttpReply HomePage() const;
    static HttpReply GonePage(const Link& link);
    std::shared_ptr<const BlockList> CurrentBlockList() const;
    std::string ShortUrlFor(std::string_view alias) const;

    ServingStore& store_;
    const ServiceSettings settings_;
    RateLimiter rateLimiter_;
    RedirectCache redirectCache_;
    mutable std::mutex blockListMutex_;
    std::shared_ptr<const BlockList> blockList_;
    Metrics* const metrics_;
};

}  // namespace brenvik
