/*
 * Exercises the request object that CreateObject yields for the XMLHTTP identifiers, against a
 * TestHttpServer on loopback or a port that refuses connections. The fixture creates the object in
 * SetUp. Post then replays the client's fixed sequence of open, two SetRequestHeader calls and
 * send, keeps the outcome of send in `sent`, and reads responseBody whether or not send failed,
 * which is how the failure tests see an empty body. SendError turns `sent` into a number to
 * compare with the hresult constants. UseLimits swaps in an object built from custom XmlHttpLimits
 * so that time-outs and body caps are hit quickly, and it must run before the Post it is meant to
 * affect.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "automation/http_errors.h"
#include "automation/objects/xml_http_request.h"
#include "automation_fixture.h"
#include "test_http_server.h"

namespace brenvik {
namespace {

using testing::CannedResponse;
using testing::TestHttpServer;

// A loopback port held bound without listening for as long as this lives:
// nobody else can take it, and every connection to it is refused.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves sin_port at 0, so bind lets the system pick a free port, which
        // getsockname then reads back into the same struct.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            // On failure port_ stays 0 and Url still returns an address, so the test goes on but
            // is already marked failed.
            ADD_FAILURE() << "cannot hold a loopback port";
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0) close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class HttpObjectTest : public testing::AutomationTest {
protected:
    void SetUp() override {
        AutomationTest::SetUp();
        // Every test starts with an object from the MSXML2 identifier; tests that need other
        // settings or identifiers replace it.
        ASSERT_TRUE(CreateObject(request, "MSXML2.XMLHTTP"));
    }
    // A request object of its own under `limits`, in place of the system's.
    void UseLimits(const XmlHttpLimits& limits) { request.Reset(MakeXmlHttpRequest(limits)); }

    // One POST the way the shortening client makes it; returns the reply body.
    std::string Post(const std::string& url, const Text& body) {
        CallMethod(request, "open", {"POST", Text(url), false});
        CallMethod(request, "SetRequestHeader", {"Accept-Language", "zh-cn"});
        CallMethod(request, "SetRequestHeader",
                   {"Content-Type", "application/x-www-form-urlencoded"});
        // TryCallMethod keeps a failed send from failing the test; the outcome is checked
        // afterwards through SendError and `sent`.
        sent = TryCallMethod(request, "send", {body});
        // Read even after a failed send, so a failure must leave the body empty rather than keep
        // an earlier reply.
        Bytes reply = VariantToBytes(GetProperty(request, "responseBody"));
        return std::string(reply.begin(), reply.end());
    }

    // The code the last "send" raised, 0 when it succeeded.
    std::uint32_t SendError() const {
        // The cast lets a signed error code compare equal with the hresult constants, which the
        // tests cast to unsigned.
        return sent ? 0u : static_cast<std::uint32_t>(sent.Error().code);
    }

    AutomationObject request;
    Expected<void, CallError> sent;
};

TEST_F(HttpObjectTest, SendsTheBodyAsUtf8WithHeadersInOrder) {
    TestHttpServer server;
    server.Respond({200, "{\"ok\":1}"});
    // The body is given as Text in the program's narrow encoding; the server must receive the same
    // characters re-encoded as UTF-8, the bytes checked below.
    EXPECT_EQ(Post(server.Url("/create.php"), Text("url=\xD6\xD0&alias=k")), "{\"ok\":1}");

    const auto received = server.LastRequest();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/create.php");
    EXPECT_EQ(received.body, "url=\xE4\xB8\xAD&alias=k");
    std::vector<std::string> names;
    // Names are gathered in arrival order, so the iterator comparison below checks that
    // Accept-Language came before Content-Type, the order Post set them in.
    for (const auto& [name, value] : received.headers) names.push_back(name);
    auto accept = std::find(names.begin(), names.end(), "Accept-Language");
    auto type = std::find(names.begin(), names.end(), "Content-Type");
    ASSERT_NE(accept, names.end());
    ASSERT_NE(type, names.end());
    EXPECT_LT(accept, type);
    EXPECT_EQ(received.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(received.Header("Content-Type"), "application/x-www-form-urlencoded");
    // Header gives an empty string for a header that is absent, so this checks that no Expect
    // header went with the POST.
    EXPECT_EQ(received.Header("Expect"), "");
}

TEST_F(HttpObjectTest, OpenStartsAFreshRequestOnTheSameObject) {
    TestHttpServer server;
    // X-First belongs to the first open only; the second open must drop it along with the first
    // URL and body.
    CallMethod(request, "open", {"POST", Text(server.Url("/a")), false});
    CallMethod(request, "SetRequestHeader", {"X-First", "1"});
    CallMethod(request, "send", {"one"});
    CallMethod(request, "open", {"POST", Text(server.Url("/b")), false});
    CallMethod(request, "send", {"two"});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/b");
    EXPECT_EQ(requests[1].body, "two");
    EXPECT_EQ(requests[1].Header("X-First"), "");
    // send without a new open is refused
    CallMethod(request, "send", {"three"});
    // Once a send has completed, sending again without a new open adds no request at the server.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpObjectTest, ErrorStatusStillGivesItsBody) {
    TestHttpServer server;
    server.Respond(
        {500, "<html><body>Internal error</body></html>", {{"Content-Type", "text/html"}}});
    EXPECT_EQ(Post(server.Url("/create.php"), "url=&alias="),
              "<html><body>Internal error</body></html>");
    // A 500 reply is not a send failure: its body and status come back as the server gave them,
    // and status follows the latest reply.
    EXPECT_EQ(SendError(), 0u);
    EXPECT_EQ(GetProperty(request, "status").AsInt32(), 500);
    server.Respond({201, "{}"});
    Post(server.Url("/create.php"), "x");
    EXPECT_EQ(GetProperty(request, "status").AsInt32(), 201);
}

TEST_F(HttpObjectTest, FollowsRedirectsAndDecodesGzip) {
    TestHttpServer target;
    target.Respond({200,
                    testing::Gzip("{\"tinyurl\":\"http://s/x\"}"),
                    {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}});
    TestHttpServer redirector;
    // The redirector answers 307 pointing at the target; the object must follow it and decode the
    // gzip body it gets there.
    redirector.Respond({307, "", {{"Location", target.Url("/create.php")}}});
    EXPECT_EQ(Post(redirector.Url("/create.php"), "url=a"), "{\"tinyurl\":\"http://s/x\"}");
    EXPECT_EQ(target.LastRequest().body, "url=a");  // 307 keeps the method and body
    EXPECT_NE(target.LastRequest().Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpObjectTest, FailuresLeaveResponseBodyEmpty) {
    TestHttpServer server;
    server.Respond({200, "first"});
    EXPECT_EQ(Post(server.Url("/"), "x"), "first");

    // connection refused; "status" is 0 once "send" has failed
    const RefusingPort refusing;
    // The RefusingPort refuses the connection, and the body of the earlier successful Post must
    // not survive the failure.
    EXPECT_EQ(Post(refusing.Url("/create.php"), "x"), "");
    EXPECT_EQ(SendError(), static_cast<std::uint32_t>(hresult::kInternetCannotConnect));
    EXPECT_FALSE(sent.Error().description.empty());
    EXPECT_EQ(GetProperty(request, "status").AsInt32(), 0);

    // a server that never answers, with the time-outs shortened
    XmlHttpLimits limits;
    limits.totalTimeout = std::chrono::milliseconds(300);
    // Limits take effect only by replacing the object; the stalled server then runs out the 300 ms
    // total time-out.
    UseLimits(limits);
    CannedResponse stall;
    stall.stall = true;
    server.Respond(stall);
    EXPECT_EQ(Post(server.Url("/"), "x"), "");
    EXPECT_EQ(SendError(), static_cast<std::uint32_t>(hresult::kInternetTimeout));

    // a body over the cap
    limits = XmlHttpLimits();
    limits.maxBodyBytes = 1000;
    UseLimits(limits);
    server.Respond({200, std::string(1001, 'a')});
    EXPECT_EQ(Post(server.Url("/"), "x"), "");
    // 1001 bytes exceed the 1000-byte cap and fail with kNotEnoughMemory, while exactly 1000 bytes
    // pass, so the cap is inclusive.
    EXPECT_EQ(SendError(), static_cast<std::uint32_t>(hresult::kNotEnoughMemory));
    server.Respond({200, std::string(1000, 'a')});
    EXPECT_EQ(Post(server.Url("/"), "x").size(), 1000u);
}

TEST_F(HttpObjectTest, RefusesWhatItCannotDo) {
    TestHttpServer server;
    // The third argument asks for an asynchronous request, which is refused, as is the file URL
    // after it; neither leaves a response body.
    CallMethod(request, "open", {"POST", Text(server.Url("/")), true});  // asynchronous
    CallMethod(request, "send", {"x"});
    CallMethod(request, "open", {"POST", Text("file:///etc/passwd"), false});
    CallMethod(request, "send", {"x"});
    EXPECT_TRUE(VariantToBytes(GetProperty(request, "responseBody")).empty());
    CallMethod(request, "open", {"POST", Text(server.Url("/")), false});
    // The CR LF inside the value must not become a header line of its own at the server, which
    // sees one request in all.
    CallMethod(request, "SetRequestHeader", {"X-Bad", "a\r\nInjected: 1"});
    CallMethod(request, "send", {"x"});
    EXPECT_EQ(server.LastRequest().Header("Injected"), "");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpObjectTest, BothIdentifiersGiveTheRequestObject) {
    TestHttpServer server;
    server.Respond({200, "legacy"});
    // CreateObject replaces the object from SetUp, so this POST runs on the one created from the
    // older identifier.
    ASSERT_TRUE(CreateObject(request, "Microsoft.XMLHTTP"));
    EXPECT_EQ(Post(server.Url("/"), "x"), "legacy");
}

}  // namespace
}  // namespace brenvik
