/*
 * Runs RequestShortUrl, PostShortUrlRequest and ShortenAddress against one loopback
 * TestHttpServer, whose address a global environment puts into BRENVIK_SERVICE_URL before any test
 * runs. Each test starts with a fresh "MSXML2.XMLHTTP" automation object in the shared httpRequest
 * holder, and with the server answering 200 "{}". A test then sets the reply it needs and checks
 * either the request the server recorded or the Text and failure cause that come back. The case
 * tables run several replies through one server in turn, so each case sets its own reply before
 * calling.
 */
#include "shortening/request_short_url.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../automation/automation_fixture.h"
#include "json/json_object.h"
#ifndef _WIN32
#include "automation/objects/xml_http_request.h"
#endif
#include "shortening/http_request.h"
#include "shortening/shorten_address.h"
#include "test_http_server.h"

namespace brenvik {
namespace {

using testing::CannedResponse;
using testing::Hex;
using testing::TestHttpServer;

// The service address is read once per process, so one server serves the whole
// suite; each test sets how it answers.
TestHttpServer* server = nullptr;

// Google Test runs SetUp once before the first test and TearDown once after the last, so the
// server outlives every test in the process.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        server = new TestHttpServer();
        const std::string url = server->Url("/create.php");
#ifdef _WIN32
        _putenv_s("BRENVIK_SERVICE_URL", url.c_str());
#else
        // The final argument 1 overwrites any value already set in the environment, so the tests
        // always reach this server.
        setenv("BRENVIK_SERVICE_URL", url.c_str(), 1);
#endif
    }
    // Deleting the server also wakes any handler still stalled, so a stall left by an earlier test
    // cannot hold up the exit.
    void TearDown() override { delete server; }
};
// Registering the environment during static initialisation makes it take effect before
// RUN_ALL_TESTS; Google Test takes ownership of it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

class RequestShortUrlTest : public testing::AutomationTest {
protected:
    // The base fixture is set up before the object is created; resetting the reply keeps one
    // test's canned answer from leaking into the next.
    void SetUp() override {
        AutomationTest::SetUp();
        httpRequest = std::make_unique<AutomationObject>();
        ASSERT_TRUE(CreateObject(*httpRequest, "MSXML2.XMLHTTP"));
        server->Respond({200, "{}"});
    }
    void TearDown() override {
        // The request object is released before the base fixture is torn down.
        httpRequest.reset();
        AutomationTest::TearDown();
    }
};

TEST_F(RequestShortUrlTest, ServiceUrlComesFromTheEnvironment) {
    EXPECT_EQ(ServiceUrl().str(), server->Url("/create.php"));
}

// Traced case: in "p?a=1&b=2", '?' becomes %3F, '=' becomes %3D and '&' becomes %26. A space is
// sent as %20 rather than '+', a literal '+' as %2B, and the alias is sent as its UTF-8 bytes.
TEST_F(RequestShortUrlTest, FormBodyIsPercentEncoded) {
    const struct {
        const char* name;
        Text longUrl;
        Text alias;
        const char* body;
    } cases[] = {
        {"reserved characters in the address", "p?a=1&b=2", "k", "url=p%3Fa%3D1%26b%3D2&alias=k"},
        {"both empty", Text(), Text(), "url=&alias="},
        {"plus, percent and space", "a+b %", "x y", "url=a%2Bb%20%25&alias=x%20y"},
        {"chinese alias as utf-8", "http://e.com/", Text::FromUtf8("短"),
         "url=http%3A%2F%2Fe.com%2F&alias=%E7%9F%AD"},
        {"unreserved kept", "AZaz09-._~", "", "url=AZaz09-._~&alias="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is ignored; only the body the server recorded is compared.
        RequestShortUrl(c.longUrl, c.alias);
        EXPECT_EQ(server->LastRequest().body, c.body);
    }
}

TEST_F(RequestShortUrlTest, SendsOnePostWithTheTwoHeaders) {
    // Counting the requests first lets the test demand exactly one new request, not merely a last
    // one.
    const std::size_t before = server->Requests().size();
    RequestShortUrl("http://example.com/", "abc");
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/create.php");
    // Header looks names up without regard to ASCII case, so the header spelling used by the
    // client does not matter.
    EXPECT_EQ(r.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
#ifndef _WIN32  // the platform's request object puts the headers in an order of its own
    // -1 stays in place for a header that is missing; the earlier EXPECT_EQ checks already fail in
    // that case.
    int accept = -1, type = -1;
    for (int i = 0; i < static_cast<int>(r.headers.size()); ++i) {
        if (r.headers[i].first == "Accept-Language") accept = i;
        if (r.headers[i].first == "Content-Type") type = i;
    }
    EXPECT_LT(accept, type);
#endif
}

// Each expected value is the hex of the returned Text. The six UTF-8 bytes of the second case come
// back as four code-page bytes, a 404 body is still returned, the text ends at the first zero byte
// ("ab\0cd" gives "61 62"), and a leading three-byte mark is removed.
TEST_F(RequestShortUrlTest, ReplyBecomesCodePageText) {
    const struct {
        const char* name;
        CannedResponse reply;
        const char* expected;  // hex of the Text
    } cases[] = {
        {"json reply", {200, "{\"a\":1}"}, "7B 22 61 22 3A 31 7D"},
        {"chinese", {200, "\xE4\xB8\xAD\xE6\x96\x87"}, "D6 D0 CE C4"},
        {"error status with html",
         {404, "<p>x</p>", {{"Content-Type", "text/html"}}},
         "3C 70 3E 78 3C 2F 70 3E"},
        {"zero-byte body", {200, ""}, ""},
        {"zero byte in the middle", {200, std::string("ab\0cd", 5)}, "61 62"},
        {"byte-order mark dropped", {200, "\xEF\xBB\xBF{}"}, "7B 7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->Respond(c.reply);
        EXPECT_EQ(Hex(RequestShortUrl("http://a/", "")), c.expected);
    }
}

// A leading byte-order mark would otherwise sit in front of the '{' and stop JsonObject from
// parsing the reply.
TEST_F(RequestShortUrlTest, AReplyWithAByteOrderMarkStillParses) {
    server->Respond({200, "\xEF\xBB\xBF{\"tinyurl\":\"http://s/k\",\"message\":\"\xE5\xA5\xBD\"}"});
    const Text reply = RequestShortUrl("http://a/", "k");
    ASSERT_FALSE(reply.IsEmpty());
    EXPECT_EQ(reply.view().front(), '{');
    JsonObject json;
    EXPECT_TRUE(json.Parse(reply));
    EXPECT_EQ(json.GetText("tinyurl", false), Text("http://s/k"));
    EXPECT_EQ(json.GetText("message", false), Text::FromUtf8("好"));
    // JsonObject is released explicitly; the tests never rely on its destructor.
    json.Destroy();
}

// Two cases are checked: a holder with no object, and no holder at all. Both must give the empty
// Text without sending anything, which the unchanged request count proves.
TEST_F(RequestShortUrlTest, NothingComesBackWithoutARequestObject) {
    const std::size_t before = server->Requests().size();
    server->Respond({200, "{\"tinyurl\":\"x\"}"});
    httpRequest = std::make_unique<AutomationObject>();  // empty holder
    EXPECT_EQ(RequestShortUrl("http://a/", "b"), Text());
    httpRequest.reset();  // no holder at all
    EXPECT_EQ(RequestShortUrl("http://a/", "b"), Text());
    EXPECT_EQ(server->Requests().size(), before);
}

TEST_F(RequestShortUrlTest, ADroppedConnectionGivesTheEmptyText) {
    // A successful first call shows that the empty result below comes from the dropped connection
    // and not from a broken setup.
    server->Respond({200, "{\"tinyurl\":\"first\"}"});
    EXPECT_NE(RequestShortUrl("http://a/", ""), Text());
    CannedResponse drop;
    drop.drop = true;
    server->Respond(drop);
    EXPECT_EQ(RequestShortUrl("http://a/", ""), Text());
}

// PostShortUrlRequest keeps an error status together with its body as a value, and reports a
// missing object as an error with a named cause.
TEST_F(RequestShortUrlTest, TheRequestKeepsTheStatusOrTheCause) {
    server->Respond({503, "busy"});
    const auto reply = PostShortUrlRequest(*httpRequest, "http://a/", "");
    ASSERT_TRUE(reply.HasValue());
    EXPECT_EQ(reply.Value().status, 503);
    EXPECT_EQ(reply.Value().body, Text("busy"));

    AutomationObject empty;
    const auto none = PostShortUrlRequest(empty, "http://a/", "");
    ASSERT_FALSE(none.HasValue());
    EXPECT_EQ(none.Error().failure, RequestFailure::NoRequestObject);
}

// Builds JSON nested depth levels deep; for example, Nested(2) gives {"a":{"a":1}}.
std::string Nested(int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "{\"a\":";
    return body + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

// The road both front ends take: the texts they show, and why a failure failed.
TEST_F(RequestShortUrlTest, TheRoadGivesTheTextsAndTheCause) {
    // status is checked only on rows that expect a failure; 0 marks the success rows. The rows
    // show that a 201 reply succeeds, that an upper-case scheme is accepted, that a JSON body is
    // read even under 409, and that a rejected address is still returned in tinyurl.
    const struct {
        const char* name;
        CannedResponse reply;
        const char* tinyurl;
        const char* message;
        std::optional<ShortenFailure> failure;
        int status;
    } cases[] = {
        {"both members",
         {201, "{\"tinyurl\":\"HTTPS://s/k\",\"message\":\"ok\"}"},
         "HTTPS://s/k",
         "ok",
         std::nullopt,
         0},
        {"html error page",
         {502, "<html>bad gateway</html>", {{"Content-Type", "text/html"}}},
         "",
         "",
         ShortenFailure::HttpError,
         502},
        {"an error status with json is read as json",
         {409, "{\"message\":\"taken\"}"},
         "",
         "taken",
         ShortenFailure::NoShortAddress,
         409},
        {"html with status 200", {200, "<p>hi</p>"}, "", "", ShortenFailure::NotJson, 200},
        {"empty", {200, ""}, "", "", ShortenFailure::EmptyReply, 200},
#ifdef _WIN32  // the library script's parser on JScript reads this deep: no "tinyurl"
        {"nested 9,000 deep", {200, Nested(9000)}, "", "", ShortenFailure::NoShortAddress, 200},
#else  // Duktape's reads 1,000 levels
        {"nested 9,000 deep", {200, Nested(9000)}, "", "", ShortenFailure::NestedTooDeep, 200},
#endif
        {"nested 100,000 deep", {200, Nested(100000)}, "", "", ShortenFailure::NestedTooDeep, 200},
        {"nested, but not too deep to read",
         {200, "{\"x\":" + Nested(100) + ",\"tinyurl\":\"http://s/d\"}"},
         "http://s/d",
         "",
         std::nullopt,
         0},
        {"no tinyurl", {200, "{\"message\":\"m\"}"}, "", "m", ShortenFailure::NoShortAddress, 200},
        {"not an http address",
         {200, "{\"tinyurl\":\"file:///etc/passwd\"}"},
         "file:///etc/passwd",
         "",
         ShortenFailure::NotWebAddress,
         200},
        {"no host",
         {200, "{\"tinyurl\":\"http:///x\"}"},
         "http:///x",
         "",
         ShortenFailure::NotWebAddress,
         200},
        {"a line break inside",
         {200, "{\"tinyurl\":\"http://s/k\\nx\"}"},
         "http://s/k\nx",
         "",
         ShortenFailure::NotWebAddress,
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->Respond(c.reply);
        JsonObject document;
        // Each case gets a fresh, cleared document, which is destroyed before the checks so a
        // failed expectation cannot leak it.
        document.Clear();
        const ShortenResult result = ShortenAddress(document, "http://a/", "");
        document.Destroy();
        EXPECT_EQ(result.tinyurl, Text(c.tinyurl));
        EXPECT_EQ(result.message, Text(c.message));
        // ASSERT stops the case here, so the dereferences of cause below run only when a cause
        // exists.
        ASSERT_EQ(result.cause.has_value(), c.failure.has_value());
        if (!c.failure) continue;
        EXPECT_EQ(result.cause->failure, *c.failure);
        EXPECT_EQ(result.cause->httpStatus, c.status);
    }
}

#ifndef _WIN32
// The in-process request object gives up after its time limit, shortened here.
TEST_F(RequestShortUrlTest, TheRoadSaysWhenTheServiceTimedOut) {
    XmlHttpLimits limits;
    // The stalled handler never answers, so a 300 ms limit keeps the test short. The handler then
    // stays blocked until the environment destroys the server.
    limits.totalTimeout = std::chrono::milliseconds(300);
    // Replaces the platform object with the in-process one, whose limits can be set.
    httpRequest->Reset(MakeXmlHttpRequest(limits));
    CannedResponse stall;
    stall.stall = true;
    server->Respond(stall);
    JsonObject document;
    document.Clear();
    const ShortenResult result = ShortenAddress(document, "http://a/", "");
    ASSERT_TRUE(result.cause.has_value());
    EXPECT_EQ(result.cause->failure, ShortenFailure::TimedOut);
    EXPECT_EQ(result.tinyurl, Text());
}
#endif

TEST_F(RequestShortUrlTest, TheRoadWithoutARequestObject) {
    // With no holder, ShortenAddress must name the cause instead of sending a request.
    httpRequest.reset();
    JsonObject document;
    document.Clear();
    const ShortenResult result = ShortenAddress(document, "http://a/", "");
    ASSERT_TRUE(result.cause.has_value());
    EXPECT_EQ(result.cause->failure, ShortenFailure::NoRequestObject);
    EXPECT_EQ(result.tinyurl, Text());
}

}  // namespace
}  // namespace brenvik
