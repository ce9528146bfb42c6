// Who may read /metrics: loopback peers, and others only when allowed by prefix.

#include <gtest/gtest.h>

#include "service/http/shortening_service.h"
#include "service/store/link_store_factory.h"
#include "shortd_process.h"

namespace brenvik::testing {
namespace {

TEST(MetricsAccess, LoopbackAndAllowedPrefixesOnly) {
    TempFolder folder;
    StreamEventLog events(stderr);
    std::string error;
    auto store = OpenLinkStore(folder.Path("links.db").string(), events, error);
    ASSERT_NE(store, nullptr) << error;
    ServiceSettings settings;
    settings.publicUrl = "http://sho.rt";
    settings.metricsFrom.push_back(*AddressPrefix::Parse("192.0.2.0/24"));
    settings.metricsFrom.push_back(*AddressPrefix::Parse("2001:db8::/32"));
    Metrics metrics;
    ShorteningService service(*store, settings, &metrics);
    const struct {
        const char* peer;
        bool loopback;
        int status;
    } cases[] = {
        {"127.0.0.1", true, 200},    {"::1", true, 200},          {"192.0.2.77", false, 200},
        {"2001:db8::5", false, 200}, {"203.0.113.1", false, 403}, {"2001:db9::5", false, 403},
    };
    for (const auto& [peer, loopback, status] : cases) {
        SCOPED_TRACE(peer);
        HttpRequest request;
        request.method = "GET";
        request.path = "/metrics";
        request.clientAddress = peer;
        request.clientIsLoopback = loopback;
        const HttpReply reply = service.Handle(request);
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.body.find("brenvik_http_requests_total") != std::string::npos,
                  status == 200);
    }
    // Without metrics the page does not exist.
    ShorteningService plain(*store, settings);
    HttpRequest request;
    request.method = "GET";
    request.path = "/metrics";
    request.clientIsLoopback = true;
    EXPECT_EQ(plain.Handle(request).status, 404);
}

}  // namespace
}  // namespace brenvik::testing
