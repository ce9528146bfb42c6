#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvik {

inline constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024;

struct HttpReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// One request as the HTTP layer hands it over; `path` is still percent-encoded and
// has no query.
struct HttpRequest {
    std::string_view method;
    std::string_view path;
    std::string_view contentType;  // "" when the header is absent
    std::string_view body;
    bool bodyTooLarge = false;
    std::string clientAddress;  // the peer
    bool clientIsLoopback = false;
    std::string forwardedFor;  // X-Forwarded-For, its lines joined with ","
};

}  // namespace brenvik
