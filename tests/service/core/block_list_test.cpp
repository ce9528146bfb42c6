#include "service/core/block_list.h"

#include <gtest/gtest.h>

namespace brenvik {
namespace {

TEST(BlockList, MatchesTheHostAndWhatIsUnderIt) {
    std::string error;
    const auto list = BlockList::Parse(
        "# phishing\n"
        "evil.example   # reported 2026-12-01\n"
        "*.Wild.Example\n"
        "\n"
        "例子.测试\n"
        "192.0.2.7\n"
        "[2001:DB8::1]\n",
        error);
    ASSERT_TRUE(list) << error;
    const struct {
        const char* url;
        const char* rule;  // nullptr: not blocked
    } cases[] = {
        {"https://evil.example/path", "evil.example"},
        {"http://login.evil.example:8080/", "evil.example"},
        {"https://EVIL.Example./", "evil.example"},
        {"https://%65vil.example/", "evil.example"},
        {"https://good.com@evil.example/", "evil.example"},
        {"https://evil.example@good.com/", nullptr},
        {"https://notevil.example/", nullptr},
        {"https://evil.example.com/", nullptr},
        {"https://a.wild.example/", "wild.example"},
        {"https://wild.example/", "wild.example"},
        {"https://www.例子.测试/", "xn--fsqu00a.xn--0zwm56d"},
        {"https://xn--fsqu00a.xn--0zwm56d/", "xn--fsqu00a.xn--0zwm56d"},
        {"http://192.0.2.7/", "192.0.2.7"},
        {"http://192.0.2.70/", nullptr},
        {"http://0xC0.0.2.7/", "192.0.2.7"},
        {"https://evil.example\\@good.com/", "evil.example"},
        {"http://[2001:db8:0::1]:8080/", "[2001:db8::1]"},
        {"not a url", nullptr},
    };
    for (const auto& [url, rule] : cases) {
        SCOPED_TRACE(url);
        const std::string* matched = list->Match(url);
        if (rule == nullptr) {
            EXPECT_EQ(matched, nullptr) << *matched;
        } else {
            ASSERT_NE(matched, nullptr);
            EXPECT_EQ(*matched, rule);
        }
    }
}

TEST(BlockList, ARuleThatIsNotAHostNamesItsLine) {
    for (const char* text :
         {"ok.example\nhttps://bad.example/\n", "ok.example\nbad host\n",
          "ok.example\na.example/path\n", "ok.example\n[::1\n", "ok.example\n*.\n"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(BlockList::Parse(text, error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace brenvik
