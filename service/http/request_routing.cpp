/*
 * Picks a request's Route from the fixed-path table first and the method second; "/" alone, or a
 * path not starting with '/', is never a redirect unless the table lists it.
 */
#include "service/http/request_routing.h"

namespace brenvik {

Route RouteOf(std::string_view method, std::string_view path) {
    const FixedPath* fixed = FindFixedPath(path);
    if (fixed != nullptr && fixed->route == Route::Create) return Route::Create;
    if (method != "GET" && method != "HEAD") return Route::Other;
    if (fixed != nullptr) return fixed->route;
    if (path.size() < 2 || path.front() != '/') return Route::Other;
    return Route::Redirect;
}

}  // namespace brenvik
