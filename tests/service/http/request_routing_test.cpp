// The route each request is counted and answered under.

#include "service/http/request_routing.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvik {
namespace {

TEST(RequestRouting, FixedPathsShortAddressesAndMethods) {
    const struct {
        const char* method;
        const char* path;
        Route route;
    } cases[] = {
        {"POST", "/create.php", Route::Create},
        {"GET", "/create.php", Route::Create},
        {"DELETE", "/create.php", Route::Create},
        {"GET", "/", Route::Home},
        {"HEAD", "/healthz", Route::Health},
        {"GET", "/metrics", Route::Metrics},
        {"GET", "/favicon.ico", Route::Other},
        {"GET", "/robots.txt", Route::Other},
        {"GET", "/abc", Route::Redirect},
        {"HEAD", "/healthz/", Route::Redirect},
        {"GET", "/%E4%B8%AD", Route::Redirect},
        {"POST", "/abc", Route::Other},
        {"POST", "/healthz", Route::Other},
        {"PUT", "/", Route::Other},
        {"GET", "abc", Route::Other},
        {"GET", "", Route::Other},
    };
    for (const auto& [method, path, route] : cases) {
        SCOPED_TRACE(std::string(method) + " " + path);
        EXPECT_EQ(RouteOf(method, path), route);
    }
}

}  // namespace
}  // namespace brenvik
