#pragma once

#include <array>
#include <string_view>

namespace brenvik {

// What a request asks for, as the service counts and answers it.
enum class Route { Create, Redirect, Health, Home, Metrics, Other, Count };

// The paths the service answers itself, each with its route; every other path is a
// short address. Aliases are checked against this table, so that a path added here
// can never also be a link.
struct FixedPath {
    std::string_view path;  // without the leading "/"
    Route route;            // Route::Other: answered 404
};

inline constexpr std::array<FixedPath, 6> kFixedPaths = {{
    {"", Route::Home},
    {"create.php", Route::Create},
    {"healthz", Route::Health},
    {"metrics", Route::Metrics},
    {"favicon.ico", Route::Other},
    {"robots.txt", Route::Other},
}};

// The fixed path a request path ("/healthz") names, or null for a short address.
inline const FixedPath* FindFixedPath(std::string_view requestPath) {
    if (!requestPath.starts_with('/')) return nullptr;
    requestPath.remove_prefix(1);
    for (const FixedPath& fixed : kFixedPaths) {
        if (fixed.path == requestPath) return &fixed;
    }
    return nullptr;
}

}  // namespace brenvik
