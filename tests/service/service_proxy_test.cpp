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

}  // namespace
}  // namespace brenvik::testing
