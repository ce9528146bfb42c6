#include "service/http/address_prefix.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brenvik
