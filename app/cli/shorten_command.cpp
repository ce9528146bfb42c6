// brenvik-shorten URL [ALIAS]: one shortening from the command line, by the
// same road as a press of Generate in the window. The short address goes to
// stdout; the service's message, and the reason for a failure, to stderr. The
// exit status is 0 when an http or https short address came back, 1 when none
// did, 2 for a command line it cannot use.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/console_text.h"
#include "app/cli/failure_text.h"
#include "app/window_events.h"
#include "automation/automation.h"
#include "common/code_page.h"
#include "common/text_helpers.h"
#include "json/json_object.h"
#include "shortening/http_request.h"
#include "shortening/request_short_url.h"
#include "shortening/shorten_address.h"

namespace brenvik {
namespace {

int Usage(std::FILE* stream) {
    std::fprintf(
        stream,
        "usage: brenvik-shorten URL [ALIAS]\n"
        "Shortens URL through the shortening service (ALIAS: an optional custom short name).\n"
        "The service is %s; set BRENVIK_SERVICE_URL to use another.\n",
        ServiceUrl().c_str());
    return stream == stdout ? 0 : 2;
}

int Shorten(const std::u16string& longUrl, const std::u16string& alias) {
    // Code page 936 has no form for such a name, and a '?' in its place would
    // ask for another one.
    if (!FitsCodePage(alias)) {
        PrintLine(stderr,
                  Text::FromUtf8("自定义短名含有 GBK（代码页 936）无法表示的字符，未发送请求"));
        return 2;
    }
    httpRequest = std::make_unique<AutomationObject>();
    if (!CreateHttpRequestObject(*httpRequest)) {
        PrintLine(stderr, Text::FromUtf8("系统不支持操作"));
        ReleaseGlobals();
        return 1;
    }

    auto json = std::make_unique<JsonObject>();
    json->Clear();
    const ShortenResult result =
        ShortenAddress(*json, AddressToText(longUrl), UnicodeToText(alias));
    json->Destroy();
    json.reset();
    ReleaseGlobals();

    if (!result.cause) {
        PrintLine(stdout, result.tinyurl);
        if (!result.message.IsEmpty()) PrintLine(stderr, result.message);
        return 0;
    }
    if (!result.message.IsEmpty()) PrintLine(stderr, result.message);
    // A refusal's message is its reason; any other failure is named here.
    if (result.cause->failure != ShortenFailure::NoShortAddress || result.message.IsEmpty())
        PrintLine(stderr, DescribeFailure(*result.cause, ServiceUrl(), result.tinyurl));
    return 1;
}

}  // namespace
}  // namespace brenvik

int main(int argc, char** argv) {
    using namespace brenvik;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(stdout);
    if (argc < 2 || argc > 3) return Usage(stderr);

    OleInitialize(nullptr);
    const int status =
        Shorten(CommandLineArgument(argc, argv, 1), CommandLineArgument(argc, argv, 2));
    OleUninitialize();
    return status;
}
