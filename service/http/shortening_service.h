#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "service/core/block_list.h"
#include "service/core/link_service.h"
#include "service/core/serving_store.h"
#include "service/http/address_prefix.h"
#include "service/http/http_message.h"
#include "service/observability/metrics.h"

namespace brenvik {

// The link rules' settings, and what only the HTTP front needs to know.
struct ServiceSettings : LinkServiceSettings {
    // Peers besides loopback that may read /metrics.
    std::vector<AddressPrefix> metricsFrom;
    // Proxies whose X-Forwarded-For names the client.
    std::vector<AddressPrefix> trustedProxies;
};

// The service's answers, independent of the HTTP library: creates at POST
// /create.php, redirects at GET /<alias>, a home page, a health check and the
// metrics. Maps each request to the link rules (LinkService) and their outcome to a
// reply.
class ShorteningService {
public:
    // `metrics`, when given, counts every request and is served at /metrics; it must
    // outlive the service.
    ShorteningService(ServingStore& store, ServiceSettings settings, Metrics* metrics = nullptr);

    using ReplyHandler = std::function<void(HttpReply)>;

    // Answers a request, waiting for the reply.
    HttpReply Handle(const HttpRequest& request);
    // Answers a request through `reply`: before returning, except for a create when
    // the store writes in the background, whose reply then comes from the store's
    // thread once the link is durable.
    void HandleThen(const HttpRequest& request, ReplyHandler reply);
    // Hosts refused from now on (null: none); safe while requests are served.
    void SetBlockList(std::shared_ptr<const BlockList> blockList);

private:
    HttpReply Answer(Route route, const HttpRequest& request);
    void Create(const HttpRequest& request, ReplyHandler reply);
    HttpReply Redirect(const HttpRequest& request);

    ServingStore& store_;
    const ServiceSettings settings_;
    LinkService links_;
    Metrics* const metrics_;
};

}  // namespace brenvik
