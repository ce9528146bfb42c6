// Long addresses: an accepted address never leads to this machine or the service,
// checked against the host libcurl reads from it, independently of the rules' own
// normalization.

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "service/core/link_rules.h"
#include "service/url/web_host.h"

namespace {

const std::vector<brenvik::WebOrigin>& ServiceOrigins() {
    static const std::vector<brenvik::WebOrigin> origins = {
        *brenvik::ParseWebOrigin("http://127.0.0.1:8731"),
        *brenvik::ParseWebOrigin("https://s.example"),
        *brenvik::ParseWebOrigin("http://192.0.2.10:8731")};
    return origins;
}

bool IsForbiddenHost(const std::string& host) {
    static const std::vector<std::string> forbidden = {
        "127.0.0.1", "localhost", "[::1]", "0.0.0.0", "[::]", "s.example", "192.0.2.10"};
    return std::find(forbidden.begin(), forbidden.end(), host) != forbidden.end();
}

// The host as libcurl reads it, after the backslash mapping browsers apply.
std::string CurlHost(std::string url) {
    const std::size_t end = url.find_first_of("?#");
    for (std::size_t i = 0; i < url.size() && i < end; ++i) {
        if (url[i] == '\\') url[i] = '/';
    }
    std::string host;
    CURLU* handle = curl_url();
    char* text = nullptr;
    if (handle != nullptr && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &text, 0) == CURLUE_OK && text != nullptr) {
        host = text;
    }
    curl_free(text);
    curl_url_cleanup(handle);
    host = brenvik::AsciiLowered(host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    if (url.find('\0') != std::string::npos) return 0;
    if (brenvik::CheckLongUrl(url, ServiceOrigins()) != nullptr) return 0;
    const auto origin = brenvik::ParseWebOrigin(url);
    if (!origin) std::abort();  // accepted, so it must have an origin
    for (const brenvik::WebOrigin& own : ServiceOrigins()) {
        if (origin->host == own.host) std::abort();
    }
    const auto host = brenvik::NormalizeWebHost(origin->host);
    if (!host || host->isLocalMachine || host->canonical != origin->host) std::abort();
    if (IsForbiddenHost(CurlHost(url))) std::abort();
    return 0;
}
