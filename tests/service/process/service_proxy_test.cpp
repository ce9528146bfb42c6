// The rate limit behind a trusted proxy: the client named in X-Forwarded-For gets
// the bucket, IPv6 clients share one per /64, and anyone else's header is ignored.

#include <gtest/gtest.h>

#include "shortd_process.h"

namespace brenvik::testing {
namespace {

long CreateAs(const std::string& base, const std::string& forwardedFor, int n) {
    return SendRequest(HttpMethod::Post, base + "/create.php",
                       "url=https%3A%2F%2Fexample.com%2F" + std::to_string(n),
                       {"Content-Type: application/x-www-form-urlencoded",
                        "X-Forwarded-For: " + forwardedFor})
        .status;
}

TEST(ShortdBehindAProxy, TheForwardedClientGetsTheRateLimitBucket) {
    TempFolder folder;
    const std::vector<std::string> limits = {"--rate-limit", "1", "--limit-loopback"};
    std::vector<std::string> proxied = limits;
    proxied.insert(proxied.end(), {"--trusted-proxy", "127.0.0.0/8"});
    ShortdProcess behindProxy(folder.Path("a.db"), folder.Path("log-a"), proxied);
    ShortdProcess direct(folder.Path("b.db"), folder.Path("log-b"), limits);
    ASSERT_TRUE(behindProxy.IsRunning() && direct.IsRunning());

    const struct {
        const char* name;
        const ShortdProcess* service;
        const char* forwardedFor;
        long status;
    } steps[] = {
        {"first client", &behindProxy, "198.51.100.1", 200},
        {"first client again", &behindProxy, "6.6.6.6, 198.51.100.1", 429},
        {"second client", &behindProxy, "198.51.100.2", 200},
        {"IPv6 client", &behindProxy, "2001:db8:1:2::1", 200},
        {"same /64", &behindProxy, "2001:db8:1:2:ffff::7", 429},
        {"next /64", &behindProxy, "2001:db8:1:3::1", 200},
        {"untrusted peer", &direct, "198.51.100.1", 200},
        {"untrusted peer, other header", &direct, "198.51.100.2", 429},
    };
    int n = 0;
    for (const auto& [name, service, forwardedFor, status] : steps) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CreateAs(service->BaseUrl(), forwardedFor, ++n), status);
    }
}

// A loopback proxy's entry that is not an address (real proxies write "unknown" and
// "unix:") names an unknown client: neither the loopback proxy's exemptions nor a
// bucket of its own.
TEST(ShortdBehindAProxy, AnEntryThatIsNoAddressIsAnUnknownClient) {
    TempFolder folder;
    ShortdProcess service(folder.Path("links.db"), folder.Path("log"),
                          {"--rate-limit", "3", "--trusted-proxy", "127.0.0.1"});
    ASSERT_TRUE(service.IsRunning());
    const char* const unknown[] = {
        "203.0.113.77, unknown", "203.0.113.77, ", "garbage",
        "fe80::1%eth0",          "unix:",          "203.0.113.77,,127.0.0.1"};
    int passed = 0;
    int n = 0;
    for (const char* forwardedFor : unknown) {
        SCOPED_TRACE(forwardedFor);
        const long status = CreateAs(service.BaseUrl(), forwardedFor, ++n);
        EXPECT_TRUE(status == 200 || status == 429) << status;
        passed += status == 200;
        EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/metrics", {},
                              {std::string("X-Forwarded-For: ") + forwardedFor})
                      .status,
                  403);
    }
    EXPECT_EQ(passed, 3);  // one bucket for all of them
    // The proxy's own requests, and a client it names, are as before.
    EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/metrics").status, 200);
    EXPECT_EQ(CreateAs(service.BaseUrl(), "203.0.113.77", ++n), 200);
}

}  // namespace
}  // namespace brenvik::testing
