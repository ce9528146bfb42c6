// The platform's HTTP request object, reached through the facility's COM back
// end, against a real server on loopback.
#include <gtest/gtest.h>

#include "automation_fixture.h"
#include "test_http_server.h"

namespace brenvik {
namespace {

using testing::CannedResponse;
using testing::TestHttpServer;

class PlatformHttpTest : public testing::AutomationTest {
protected:
    void SetUp() override {
        AutomationTest::SetUp();
        ASSERT_TRUE(CreateObject(request, "MSXML2.XMLHTTP"));
    }

    // One POST the way the shortening client makes it; returns the reply body.
    Bytes Post(const std::string& url, const Text& body) {
        CallMethod(request, "open", {"POST", Text(url), false});
        CallMethod(request, "SetRequestHeader", {"Accept-Language", "zh-cn"});
        CallMethod(request, "SetRequestHeader",
                   {"Content-Type", "application/x-www-form-urlencoded"});
        sent = TryCallMethod(request, "send", {body});
        Variant reply = GetProperty(request, "responseBody");
        Bytes bytes = VariantToBytes(reply);
        ClearVariant(reply);
        return bytes;
    }

    AutomationObject request;
    Expected<void, CallError> sent;
};

TEST_F(PlatformHttpTest, SendsTheBodyAsUtf8WithBothHeaders) {
    TestHttpServer server;
    server.Respond({200, "{\"ok\":1}"});
    Post(server.Url("/create.php"), Text("url=p?a=1&b=2&alias=\xD6\xD0 +%"));

    const auto received = server.LastRequest();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/create.php");
    EXPECT_EQ(received.body, "url=p?a=1&b=2&alias=\xE4\xB8\xAD +%");
    EXPECT_EQ(received.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(received.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(PlatformHttpTest, ResponseBodyIsTheBytesAsSent) {
    TestHttpServer server;
    const struct {
        const char* name;
        CannedResponse response;
    } cases[] = {
        {"utf-8 json", {200, "{\"message\":\"\xE4\xB8\xAD\"}"}},
        {"a zero byte and high bytes", {200, std::string("a\0\xFF\x80z", 5)}},
        {"empty", {200, ""}},
        {"an error status keeps its body",
         {500, "<html>down</html>", {{"Content-Type", "text/html"}}}},
        {"not found", {404, "missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Respond(c.response);
        EXPECT_EQ(Post(server.Url("/create.php"), "x"), ToBytes(c.response.body));
    }
}

TEST_F(PlatformHttpTest, ARefusedConnectionFailsSendAndLeavesTheBodyEmpty) {
    TestHttpServer server;
    server.Respond({200, "first"});
    EXPECT_EQ(Post(server.Url("/"), "x"), ToBytes("first"));
    // Nothing listens on port 1; the same object still serves the next request.
    EXPECT_TRUE(Post("http://127.0.0.1:1/create.php", "x").empty());
    // "send" itself fails, and says so; what its code means is the shortening road's matter.
    ASSERT_FALSE(sent.HasValue());
    EXPECT_LT(sent.Error().code, 0);
    server.Respond({200, "again"});
    EXPECT_EQ(Post(server.Url("/"), "x"), ToBytes("again"));
}

TEST_F(PlatformHttpTest, EveryIdentifierGivesTheRequestObject) {
    TestHttpServer server;
    server.Respond({200, "reply"});
    // The programmatic identifiers in any case, and the class identifier of MSXML2.XMLHTTP.
    for (const char* id :
         {"Microsoft.XMLHTTP", "msxml2.xmlhttp", "{F6D90F16-9C73-11D3-B32E-00C04F990BB4}"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(CreateObject(request, id));
        EXPECT_EQ(Post(server.Url("/"), "x"), ToBytes("reply"));
    }
    const auto previous = request.Get();
    EXPECT_FALSE(CreateObject(request, "{00000000-0000-0000-0000-0000DEADBEEF}"));
    EXPECT_FALSE(CreateObject(request, "{not a class identifier"));
    EXPECT_EQ(request.Get(), previous);
}

TEST_F(PlatformHttpTest, BytesGoOnlyInsideAVariant) {
    TestHttpServer server;
    CallMethod(request, "open", {"POST", Text(server.Url("/")), false});
    CallMethod(request, "send", {Bytes{'x'}});  // cannot be passed: nothing is sent
    EXPECT_TRUE(server.Requests().empty());

    Variant body;
    BytesToVariant(body, Bytes{'r', 0, 0xFF});
    CallMethod(request, "send", {body});  // a byte array goes on the wire as it is
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.LastRequest().body, std::string("r\0\xFF", 3));
}

}  // namespace
}  // namespace brenvik
