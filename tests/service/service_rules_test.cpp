// Form decoding and the rules for addresses and aliases, case by case.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "service/cli/listening_origins.h"
#include "service/core/alias_generator.h"
#include "service/core/link_rules.h"
#include "service/core/rate_limiter.h"
#include "service/http/form_decoding.h"
#include "service/http/listen_address.h"

namespace brenvik {
namespace {

TEST(PercentDecode, DecodesStrictlyAndRefusesMalformedEscapes) {
    struct Case {
        std::string input;
        PlusSign plus;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", PlusSign::Space, ""},
        {"plain-text_~.", PlusSign::Space, "plain-text_~."},
        {"%41%62", PlusSign::Space, "Ab"},
        {"%e4%B8%ad", PlusSign::Space, "中"},
        {"a+b", PlusSign::Space, "a b"},
        {"a+b", PlusSign::Literal, "a+b"},
        {"%2B", PlusSign::Space, "+"},
        {"%00", PlusSign::Space, std::string(1, '\0')},
        {"%", PlusSign::Space, std::nullopt},
        {"%4", PlusSign::Space, std::nullopt},
        {"100%", PlusSign::Space, std::nullopt},
        {"%zz", PlusSign::Space, std::nullopt},
        {"%4g", PlusSign::Space, std::nullopt},
        {"%%41", PlusSign::Space, std::nullopt},
        {"ok%2", PlusSign::Literal, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input: " + c.input);
        EXPECT_EQ(PercentDecode(c.input, c.plus), c.expected);
    }
}

TEST(PercentEncode, LeavesOnlyUnreservedAscii) {
    EXPECT_EQ(PercentEncode("中文"), "%E4%B8%AD%E6%96%87");
    EXPECT_EQ(PercentEncode("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(PercentEncode("a b/?#%"), "a%20b%2F%3F%23%25");
    const std::string everyByte = [] {
        std::string bytes;
        for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
        return bytes;
    }();
    EXPECT_EQ(PercentDecode(PercentEncode(everyByte), PlusSign::Literal), everyByte);
}

TEST(ParseForm, SplitsDecodesAndRefuses) {
    struct Case {
        std::string body;
        FormError error;
        std::string url;
        std::string alias;
    };
    const std::vector<Case> cases = {
        {"url=a&alias=b", FormError::None, "a", "b"},
        {"alias=b&url=a", FormError::None, "a", "b"},
        {"url=a%26b%3Dc&alias=", FormError::None, "a&b=c", ""},
        {"url=a=b", FormError::None, "a=b", ""},
        {"url", FormError::None, "", ""},
        {"", FormError::None, "", ""},
        {"&&url=x&", FormError::None, "x", ""},
        {"other=1&url=x", FormError::None, "x", ""},
        {"url=a+b&alias=%E4%B8%AD", FormError::None, "a b", "中"},
        {"url=%zz", FormError::MalformedEscape, "", ""},
        {"%zz=1&url=x", FormError::MalformedEscape, "", ""},
        {"url=%FF", FormError::NotUtf8, "", ""},
        {"url=%C0%AF", FormError::NotUtf8, "", ""},     // overlong "/"
        {"url=%ED%A0%80", FormError::NotUtf8, "", ""},  // a surrogate
        {"url=a&url=b", FormError::DuplicateField, "", ""},
        {"url=a&ur%6C=b", FormError::DuplicateField, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("body: " + c.body);
        const FormFields form = ParseForm(c.body);
        EXPECT_EQ(form.error, c.error);
        if (c.error == FormError::None) {
            EXPECT_EQ(form.Value("url"), c.url);
            EXPECT_EQ(form.Value("alias"), c.alias);
        }
    }
}

TEST(ParseForm, CapsTheNumberOfFields) {
    const auto bareNames = [](std::size_t count) {
        std::string body;
        for (std::size_t i = 0; i < count; ++i) body += "f" + std::to_string(i) + "&";
        return body;
    };
    EXPECT_EQ(ParseForm(bareNames(kMaxFormFields - 2) + "url=x&alias=y").error, FormError::None);
    EXPECT_EQ(ParseForm(bareNames(kMaxFormFields - 1) + "url=x&alias=y").error,
              FormError::TooManyFields);
    // A whole body of bare names, as a hostile client sends it.
    std::string body = bareNames(12768);
    body.resize(std::min<std::size_t>(body.size(), 64 * 1024));
    EXPECT_EQ(ParseForm(body).error, FormError::TooManyFields);
    // Empty pieces are not fields.
    EXPECT_EQ(ParseForm(std::string(60000, '&') + "url=x").error, FormError::None);
}

TEST(CheckLongUrl, AcceptsOnlyAbsoluteWebAddressesAwayFromTheService) {
    const std::vector<WebOrigin> service = {*ParseWebOrigin("https://s.example"),
                                            *ParseWebOrigin("http://192.0.2.10:8731")};
    constexpr const char* kLocal = "不能缩短指向本机的网址";
    constexpr const char* kOwn = "不能缩短本服务自己的网址";
    constexpr const char* kBadHost = "网址的主机名无效";
    struct Case {
        std::string url;
        const char* expected;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"http://example.com", nullptr},
        {"HTTPS://Example.com/path?q=1#top", nullptr},
        {"https://user:pw@example.com:8443/", nullptr},
        {"http://[2001:db8::1]:8080/", nullptr},
        {"https://例子.cn/路径", nullptr},
        {"https://xn--fsqu00a.cn/", nullptr},
        {"http://192.0.2.11/", nullptr},
        {"http://foo_bar.example.com/", nullptr},
        {"http://example.com./", nullptr},
        {"http://0x7f.example.com/", nullptr},
        {"http://s.example.evil.com/", nullptr},
        {"https://example.com/?next=http://127.0.0.1:8731/", nullptr},
        {"https://example.com/a\\b?c\\d", nullptr},
        // A browser reads a backslash as "/": the host is evil.com, not the service.
        {"https://evil.com\\@s.example/", nullptr},
        {"", "网址不能为空"},
        {"javascript:alert(1)", "只接受 http 或 https 网址"},
        {"JavaScript://comment%0Aalert(1)", "只接受 http 或 https 网址"},
        {"data:text/html,hi", "只接受 http 或 https 网址"},
        {"file:///etc/passwd", "只接受 http 或 https 网址"},
        {"httpx://example.com", "只接受 http 或 https 网址"},
        {"//example.com", "只接受 http 或 https 网址"},
        {"example.com:80", "只接受 http 或 https 网址"},
        {"http:example.com", "网址缺少主机名"},
        {"http://", "网址缺少主机名"},
        {"http:///path", "网址缺少主机名"},
        {"http://\\evil.com/", "网址缺少主机名"},
        {"http://user@/", "网址缺少主机名"},
        {"http://:80/", "网址缺少主机名"},
        {"http://example.com:0/", "网址的端口无效"},
        {"http://example.com:65536/", "网址的端口无效"},
        {"http://example.com:8a/", "网址的端口无效"},
        {"http://[::1]x/", "网址的端口无效"},
        {"http://exa mple.com/", "网址不能包含空格或控制字符"},
        {"http://example.com/\t", "网址不能包含空格或控制字符"},
        {"http://example.com/\x7F", "网址不能包含空格或控制字符"},
        {"http://256.0.0.1/", kBadHost},
        {"http://1.2.3.4.5/", kBadHost},
        {"http://08.0.0.1/", kBadHost},
        // Found by fuzzing: empty labels made a number-like name pass as a domain.
        {"http://12../", kBadHost},
        {"http://127.0.0.1../", kBadHost},
        {"http://example..com/", kBadHost},
        {"http://a@b@example.com/", kBadHost},
        {"http://exa%zzmple.com/", kBadHost},
        // Every spelling of this machine, on any port.
        {"http://localhost/", kLocal},
        {"http://LOCALHOST:8731/", kLocal},
        {"http://app.localhost/", kLocal},
        {"http://127.0.0.1:8732/", kLocal},
        {"http://127.1/", kLocal},
        {"http://0x7f000001/", kLocal},
        {"http://2130706433/", kLocal},
        {"http://0177.0.0.1/", kLocal},
        {"http://127.0.0.1./", kLocal},
        {"http://%31%32%37.0.0.1/", kLocal},
        {"http://127.0.0.1:8731\\@evil.com/", kLocal},
        {"http://[::1]/", kLocal},
        {"http://[0:0:0:0:0:0:0:1]:8731/", kLocal},
        {"http://[::ffff:127.0.0.1]/", kLocal},
        {"http://[::ffff:7f00:1]/", kLocal},
        {"http://0.0.0.0/", kLocal},
        {"http://0/", kLocal},
        {"http://[::]/", kLocal},
        {"http://ｌｏｃａｌｈｏｓｔ/", kLocal},
        // All of 127.0.0.0/8 and 0.0.0.0/8 is this machine, not 127.0.0.1 alone.
        {"http://127.0.0.2/", kLocal},
        {"http://127.255.255.254:8731/", kLocal},
        {"http://127.1.2.3/", kLocal},
        {"http://2130706434/", kLocal},
        {"http://[::ffff:127.0.0.2]/", kLocal},
        {"http://0.1.2.3/", kLocal},
        {"http://128.0.0.1/", nullptr},
        // The service's own names and addresses.
        {"http://127.0.0.1:8731/abc", kLocal},
        {"https://S.EXAMPLE/abc", kOwn},
        {"https://s.example:443/abc", kOwn},
        {"http://s.example:8443/", kOwn},
        {"https://x@s.example/abc", kOwn},
        {"https://s.example./", kOwn},
        {"https://ｓ．ｅｘａｍｐｌｅ/", kOwn},
        {"https://ｓ.ＥＸＡＭＰＬＥ/", kOwn},
        {"https://s。example/", kOwn},
        {"https://%73.example/", kOwn},
        {"http://3221225994/", kOwn},
        {"http://[::ffff:192.0.2.10]/", kOwn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("url: " + c.url);
        const char* actual = CheckLongUrl(c.url, service);
        EXPECT_EQ(actual ? std::string(actual) : "<accepted>",
                  c.expected ? std::string(c.expected) : "<accepted>");
    }
}

TEST(ListeningOrigins, AnUnspecifiedAddressMeansEveryAddressOfThisMachine) {
    const auto hostsOf = [](const std::string& listen) {
        std::set<std::string> hosts;
        for (const WebOrigin& origin : ListeningOrigins(*ParseListenAddress(listen))) {
            hosts.insert(origin.host);
        }
        return hosts;
    };
    EXPECT_EQ(hostsOf("127.0.0.1:8731"), std::set<std::string>{"127.0.0.1"});
    EXPECT_EQ(hostsOf("[::1]:8731"), std::set<std::string>{"[::1]"});
    const std::set<std::string> everywhere = hostsOf("0.0.0.0:8731");
    EXPECT_TRUE(everywhere.contains("0.0.0.0"));
    EXPECT_TRUE(everywhere.contains("127.0.0.1"));  // the loopback interface is listed
    // An address of another interface is the service's own too.
    const std::vector<WebOrigin> origins = ListeningOrigins(*ParseListenAddress("0.0.0.0:8731"));
    for (const std::string& host : everywhere) {
        SCOPED_TRACE(host);
        EXPECT_NE(CheckLongUrl("http://" + host + ":9999/", origins), nullptr);
    }
}

TEST(CheckLongUrl, LengthLimitIsInBytes) {
    const std::string head = "https://example.com/";
    EXPECT_EQ(CheckLongUrl(head + std::string(kMaxLongUrlBytes - head.size(), 'a'), {}), nullptr);
    EXPECT_STREQ(CheckLongUrl(head + std::string(kMaxLongUrlBytes - head.size() + 1, 'a'), {}),
                 "网址过长（最多 8192 字节）");
}

TEST(CheckAlias, LettersAndDigitsOfAnyScriptDashAndUnderscore) {
    struct Case {
        std::string alias;
        const char* expected;  // nullptr: accepted
    };
    std::string sixtyFourChinese;
    for (int i = 0; i < 64; ++i) sixtyFourChinese += "中";
    const std::vector<Case> cases = {
        {"", nullptr},
        {"a", nullptr},
        {"A-b_9", nullptr},
        {"中文", nullptr},
        {"日本語テスト", nullptr},
        {"Ελληνικά", nullptr},
        {"١٢٣", nullptr},  // Arabic-Indic digits
        {"-_-", nullptr},
        {std::string(64, 'z'), nullptr},
        {sixtyFourChinese, nullptr},
        {std::string(65, 'z'), "自定义短网址最多 64 个字符"},
        {sixtyFourChinese + "a", "自定义短网址最多 64 个字符"},
        {"a b", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"a.b", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"a/b", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"a%b", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"中，文", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"😀", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"a\xC0", "自定义短网址只能包含字母、数字、“-”和“_”"},
        {"healthz", "该短网址为保留名称"},
        {"HealthZ", "该短网址为保留名称"},
        {"create.php", "该短网址为保留名称"},
        {"favicon.ico", "该短网址为保留名称"},
        {"robots.txt", "该短网址为保留名称"},
        {"metrics", "该短网址为保留名称"},
        {"Metrics", "该短网址为保留名称"},
        {"ｍｅｔｒｉｃｓ", "该短网址为保留名称"},
        // Look-alikes: fullwidth forms of reserved names, decomposed or compatibility
        // characters, and letters of look-alike scripts side by side.
        {"ａｄｍｉｎ", "该短网址为保留名称"},
        {"ＨＥＡＬＴＨＺ", "该短网址为保留名称"},
        {"ᴬdmin", "该短网址为保留名称"},
        {"\u212Aelvin", "自定义短网址的字符须为标准组合形式（Unicode NFC）"},   // Kelvin sign
        {"\u1100\u1161", "自定义短网址的字符须为标准组合形式（Unicode NFC）"},  // jamo of 가
        {"\u0430dmin", "自定义短网址不能混用拉丁、希腊和西里尔字母"},           // Cyrillic a
        {"pаypal", "自定义短网址不能混用拉丁、希腊和西里尔字母"},
        {"Ωmega", "自定义短网址不能混用拉丁、希腊和西里尔字母"},
        {"αб", "自定义短网址不能混用拉丁、希腊和西里尔字母"},
        {"ＡＢＣ", "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符"},
        {"\U0001D41A\U0001D41B\U0001D41C",
         "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符"},
        {"\uFB01", "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符"},  // fi ligature
        {"\u24D0", "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符"},  // circled a
        {"ｶﾀｶﾅ", "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符"},    // halfwidth
        {"москва", nullptr},
        {"ωμέγα", nullptr},
        {"가나", nullptr},
        {"中文abc123", nullptr},
        {"活动-2024_春节", nullptr},
        {"Zürich", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("alias: " + c.alias);
        const char* actual = CheckAlias(c.alias);
        EXPECT_EQ(actual ? std::string(actual) : "<accepted>",
                  c.expected ? std::string(c.expected) : "<accepted>");
    }
}

TEST(GenerateAlias, SixCharactersFromTheAlphabetAndNoRepeats) {
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 2000; ++i) {
        const std::string alias = GenerateAlias();
        ASSERT_EQ(alias.size(), 6u);
        for (const char c : alias) {
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                << alias;
            characters.insert(c);
        }
        seen.insert(alias);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(characters.size(), 62u);  // 12,000 draws reach every character
}

TEST(RateLimiter, EachClientHasItsOwnBucketThatRefills) {
    RateLimiter limiter(2);  // two a minute: one token every 30 s
    const auto start = RateLimiter::Clock::now();
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", start), 0);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", start), 0);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", start), 30);
    EXPECT_EQ(limiter.SecondsUntilAllowed("b", start), 0);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", start + std::chrono::seconds(20)), 10);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", start + std::chrono::seconds(30)), 0);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", start + std::chrono::seconds(30)), 30);
    // A long pause fills the bucket only up to its size.
    const auto later = start + std::chrono::hours(1);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", later), 0);
    EXPECT_EQ(limiter.SecondsUntilAllowed("a", later), 0);
    EXPECT_GT(limiter.SecondsUntilAllowed("a", later), 0);

    RateLimiter unlimited(0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(unlimited.SecondsUntilAllowed("a", start), 0);
}

TEST(RateLimiter, ManyClientsKeepTheirBucketsAndIdleOnesAreForgotten) {
    RateLimiter limiter(1);
    const auto start = RateLimiter::Clock::now();
    const auto client = [](const char* group, int i) {
        return std::string(group) + std::to_string(i);
    };
    constexpr int kClients = 20000;
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(limiter.SecondsUntilAllowed(client("a", i), start), 0);
    }
    EXPECT_EQ(limiter.BucketCount(), static_cast<std::size_t>(kClients));
    // Half a minute on, a crowd of new clients must not make anyone forget an empty bucket.
    const auto later = start + std::chrono::seconds(30);
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(limiter.SecondsUntilAllowed(client("b", i), later), 0);
    }
    std::size_t emptiedAgain = 0;
    for (int i = 0; i < kClients; i += 97, ++emptiedAgain) {
        EXPECT_EQ(limiter.SecondsUntilAllowed(client("a", i), later), 30) << i;
    }
    // Once the first crowd's buckets are full again, calls sweep them away.
    const auto muchLater = start + std::chrono::seconds(61);
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(limiter.SecondsUntilAllowed(client("c", i), muchLater), 0);
    }
    // Left: the second and third crowds, and the first crowd's clients refused at 30 s.
    EXPECT_EQ(limiter.BucketCount(), static_cast<std::size_t>(2 * kClients) + emptiedAgain);
    EXPECT_EQ(limiter.SecondsUntilAllowed(client("b", 1), later + std::chrono::seconds(1)), 59);
}

TEST(ParseListenAddress, NumericAddressAndPort) {
    struct Case {
        std::string text;
        std::optional<std::string> hostAndPort;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:8731", "127.0.0.1:8731"},
        {"0.0.0.0:0", "0.0.0.0:0"},
        {"[::1]:80", "[::1]:80"},
        {"127.0.0.1", std::nullopt},
        {"localhost:80", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"::1:80", std::nullopt},
        {"[::1:80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        const auto address = ParseListenAddress(c.text);
        EXPECT_EQ(address ? std::optional(address->HostAndPort()) : std::nullopt, c.hostAndPort);
    }
}

}  // namespace
}  // namespace brenvik
