/*
 * Checks how ResolveClient picks the client address from the socket peer and a comma-separated
 * forwarded-for list, and how RateLimitKey groups client addresses. The first test runs a table of
 * cases against two trusted prefixes and then checks which client counts as loopback. The second
 * test checks that IPv6 addresses collapse to their /64 prefix while IPv4 addresses, including
 * IPv4-mapped IPv6, stay whole.
 */
#include "service/http/trusted_proxies.h"

#include <gtest/gtest.h>

namespace brenvik {
namespace {

TEST(TrustedProxies, TheClientIsTheRightMostUntrustedEntry) {
    // 2001:db8:ff::/48 covers the peer 2001:db8:ff::1 but not 2001:db8:1::9, so the IPv6 case
    // stops at the latter.
    const std::vector<AddressPrefix> trusted = {*AddressPrefix::Parse("10.0.0.0/8"),
                                                *AddressPrefix::Parse("2001:db8:ff::/48")};
    const struct {
        const char* name;
        const char* peer;
        const char* forwardedFor;
        const char* client;
    } cases[] = {
        {"untrusted peer: header ignored", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
        {"trusted peer, one entry", "10.0.0.2", "198.51.100.1", "198.51.100.1"},
        {"forged entries left of the real one", "10.0.0.2", "1.2.3.4, 6.6.6.6, 198.51.100.1",
         "198.51.100.1"},
        {"chain of trusted proxies", "10.0.0.2", "198.51.100.1,10.0.0.7, 10.1.1.1", "198.51.100.1"},
        {"several header lines joined", "10.0.0.2", "9.9.9.9,198.51.100.1", "198.51.100.1"},
        {"IPv4 with a port", "10.0.0.2", "198.51.100.1:4711", "198.51.100.1"},
        {"IPv6 in brackets with a port", "10.0.0.2", "[2001:db8::5]:4711", "2001:db8::5"},
        {"IPv6 peer trusted", "2001:db8:ff::1", "2001:db8:1::9", "2001:db8:1::9"},
        {"no header", "10.0.0.2", "", "10.0.0.2"},
        {"garbage: an unknown client", "10.0.0.2", "198.51.100.1, unknown", "unknown"},
        {"garbage behind a trusted hop", "10.0.0.2", "nonsense, 10.0.0.9", "unknown"},
        {"a zone id", "10.0.0.2", "fe80::1%eth0", "unknown"},
        {"a socket path", "10.0.0.2", "unix:", "unknown"},
        {"only trusted entries", "10.0.0.2", "10.0.0.3", "10.0.0.3"},
        {"empty entries", "10.0.0.2", ", ,", "unknown"},
        {"an empty entry behind a trusted hop", "10.0.0.2", "198.51.100.1,,10.0.0.9", "unknown"},
    };
    for (const auto& [name, peer, forwardedFor, client] : cases) {
        SCOPED_TRACE(name);
        // Only the address is compared here, and the peer is never flagged as loopback in the
        // table.
        EXPECT_EQ(ResolveClient(peer, false, forwardedFor, trusted).address, client);
    }
    // Loopback-ness follows the client named, not the proxy.
    const std::vector<AddressPrefix> loopbackProxy = {*AddressPrefix::Parse("127.0.0.1")};
    EXPECT_FALSE(ResolveClient("127.0.0.1", true, "198.51.100.1", loopbackProxy).isLoopback);
    // With no header the client is the peer itself and keeps its loopback flag.
    EXPECT_TRUE(ResolveClient("127.0.0.1", true, "", loopbackProxy).isLoopback);
    // An unresolved "unknown" client is not treated as loopback, even behind a loopback proxy.
    EXPECT_FALSE(ResolveClient("127.0.0.1", true, "unknown", loopbackProxy).isLoopback);
}

TEST(TrustedProxies, IPv6ClientsShareARateLimitKeyPerSlash64) {
    // Both addresses share the groups 2001:db8:1:2, so they get one key.
    EXPECT_EQ(RateLimitKey("2001:db8:1:2:aaaa::1"), RateLimitKey("2001:db8:1:2:bbbb::9"));
    // A different fourth group puts the address in a different /64.
    EXPECT_NE(RateLimitKey("2001:db8:1:2::1"), RateLimitKey("2001:db8:1:3::1"));
    EXPECT_EQ(RateLimitKey("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(RateLimitKey("198.51.100.1"), "198.51.100.1");
    EXPECT_NE(RateLimitKey("198.51.100.1"), RateLimitKey("198.51.100.2"));
    EXPECT_EQ(RateLimitKey("::ffff:198.51.100.1"), "::ffff:198.51.100.1");  // IPv4 stays whole
}

}  // namespace
}  // namespace brenvik
