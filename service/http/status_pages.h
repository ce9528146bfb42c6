#pragma once

#include <span>

#include "service/core/serving_store.h"
#include "service/http/address_prefix.h"
#include "service/http/http_message.h"
#include "service/observability/metrics.h"

namespace brenvik {

// /metrics in the Prometheus text format, for loopback peers and those in
// `allowedFrom`; 404 without `metrics`.
HttpReply MetricsPage(const HttpRequest& request, const Metrics* metrics, ServingStore& store,
                      std::span<const AddressPrefix> allowedFrom);
// /healthz: "ok" while the store answers, 503 when it does not.
HttpReply HealthPage(ServingStore& store);

}  // namespace brenvik
