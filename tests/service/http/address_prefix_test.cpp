#include "service/http/address_prefix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "service/url/address_bytes.h"

namespace brenvik {
namespace {

TEST(AddressPrefix, ContainsWhatItsBitsCover) {
    const struct {
        const char* prefix;
        const char* address;
        bool contained;
    } cases[] = {
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
        {"192.0.2.128/25", "192.0.2.200", true},
        {"192.0.2.128/25", "192.0.2.127", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "2001:db8::1", false},      // families never mix
        {"10.0.0.0/8", "::ffff:10.1.2.3", true},  // how a dual-stack socket shows IPv4
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/32", "2001:db9::1", false},
        {"2001:db8:0:1::/63", "2001:db8:0:0:ffff::", true},
        {"2001:db8:0:1::/64", "2001:db8:0:2::1", false},
        {"::1", "::1", true},
        {"10.0.0.0/8", "not an address", false},
        {"10.0.0.0/8", "", false},
    };
    for (const auto& [text, address, contained] : cases) {
        SCOPED_TRACE(std::string(text) + " " + address);
        const auto prefix = AddressPrefix::Parse(text);
        ASSERT_TRUE(prefix);
        EXPECT_EQ(prefix->Contains(address), contained);
    }
}

TEST(AddressPrefix, RefusesWhatIsNotAnAddressOrPrefix) {
    for (const char* text :
         {"", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/-1", "10.0.0.0/8x", "2001:db8::/129",
          "example.com", "10.0.0/8", "10.0.0.0/8/8", "[::1]", "127.1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(AddressPrefix::Parse(text));
    }
}

// A socket address's text and whether the peer is this machine's loopback, as the
// socket API reports peers: a dual-stack socket gives IPv4 peers as ::ffff:a.b.c.d.
TEST(AddressBytes, TextAndLoopbackOfSocketAddresses) {
    const struct {
        const char* text;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"::1", true},
        {"::2", false},
        {"::", false},
        {"::ffff:127.0.0.5", true},
        {"::ffff:10.0.0.1", false},
        {"::127.0.0.1", false},
        {"2001:db8::1", false},
        {"fe80::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sockaddr_storage storage{};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (inet_pton(AF_INET, c.text, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(8080);
        } else {
            ASSERT_EQ(inet_pton(AF_INET6, c.text, &v6->sin6_addr), 1);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(8080);
        }
        const AddressBytes address = SocketAddressBytes(reinterpret_cast<sockaddr*>(&storage));
        EXPECT_EQ(AddressText(address), c.text);
        EXPECT_EQ(IsLoopbackAddress(address), c.loopback);
    }
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    EXPECT_TRUE(SocketAddressBytes(reinterpret_cast<sockaddr*>(&local)).empty());
    EXPECT_EQ(AddressText({}), "");
}

}  // namespace
}  // namespace brenvik
