#include <gtest/gtest.h>

#include "../automation/automation_fixture.h"
#include "json/json_object.h"
#include "shortening/http_request.h"
#include "shortening/request_short_url.h"
#include "shortening/shorten_address.h"

namespace brenvik {
namespace {

// Run with BRENVIK_SERVICE_URL naming a loopback port where nothing listens.
// The facade gives the empty text; underneath, the request object's own error
// (the platform's, on Windows) says that the service cannot be reached.
TEST(UnreachableServiceTest, GivesTheEmptyTextAndSaysWhy) {
    ASSERT_NE(ServiceUrl().view().find("127.0.0.1:9/"), std::string_view::npos) << ServiceUrl();
    OleInitialize(nullptr);
    httpRequest = std::make_unique<AutomationObject>();
    ASSERT_TRUE(CreateObject(*httpRequest, "MSXML2.XMLHTTP"));
    EXPECT_EQ(RequestShortUrl("https://example.com/", "x"), Text());

    JsonObject document;
    document.Clear();
    const ShortenResult result = ShortenAddress(document, "https://example.com/", "x");
    document.Destroy();
    ASSERT_TRUE(result.cause.has_value());
    EXPECT_EQ(result.cause->failure, ShortenFailure::ServiceUnreachable)
        << std::hex << result.cause->error.code;
    EXPECT_EQ(result.tinyurl, Text());
    httpRequest.reset();
    OleUninitialize();
}

}  // namespace
}  // namespace brenvik
