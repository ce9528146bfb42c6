// Splitting is libcurl's URL parser (no scheme guessing); this file prepares the
// address for it and reads the parts back.

#include "service/url/web_address.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace brenvik {

namespace {

// The deleter lets unique_ptr call curl_url_cleanup on the handle on every return path, the early
// ones included.
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings handed out by curl_url_get are freed with curl_free through this deleter.
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

}  // namespace

// `parts` is written only when the result is None; on any problem it keeps what it held.
AddressProblem SplitWebAddress(std::string_view url, AddressParts& parts) {
    // Browsers treat "\" as "/" in http and https addresses up to the query.
    std::string prepared(url);
    const std::size_t queryOrFragment = prepared.find_first_of("?#");
    for (std::size_t i = 0; i < prepared.size() && i < queryOrFragment; ++i) {
        if (prepared[i] == '\\') prepared[i] = '/';
    }
    // curl_url gives null when it cannot allocate a handle, and that is reported as BadHost.
    const std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle) return AddressProblem::BadHost;
    // CURLU_NON_SUPPORT_SCHEME lets curl parse schemes it was not built to handle. Every error
    // other than the two named ones is reported as BadHost.
    switch (curl_url_set(handle.get(), CURLUPART_URL, prepared.c_str(), CURLU_NON_SUPPORT_SCHEME)) {
        case CURLUE_OK: break;
        case CURLUE_NO_HOST: return AddressProblem::NoHost;
        case CURLUE_BAD_PORT_NUMBER: return AddressProblem::BadPort;
        default: return AddressProblem::BadHost;
    }
    char* host = nullptr;
    char* port = nullptr;
    const CURLUcode hostFound = curl_url_get(handle.get(), CURLUPART_HOST, &host, 0);
    const std::unique_ptr<char, TextFree> hostText(host);
    // An empty host text counts the same as no host.
    if (hostFound != CURLUE_OK || host == nullptr || host[0] == '\0') return AddressProblem::NoHost;
    const CURLUcode portFound =
        curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    const std::unique_ptr<char, TextFree> portText(port);
    if (portFound != CURLUE_OK || port == nullptr) return AddressProblem::BadPort;
    const std::string_view portView(port);
    int number = 0;
    const auto [end, problem] =
        std::from_chars(portView.data(), portView.data() + portView.size(), number);
    // The port text must be only digits with a value from 1 to 65535. The end check refuses
    // trailing characters, and "0" is refused as below range.
    if (problem != std::errc{} || end != portView.data() + portView.size() || number < 1 ||
        number > 65535) {
        return AddressProblem::BadPort;
    }
    // The host is copied into the std::string here, before hostText frees curl's copy on return.
    parts.host = host;
    parts.port = number;
    return AddressProblem::None;
}

}  // namespace brenvik
