#pragma once

#include <string_view>

#include "service/core/fixed_paths.h"

namespace brenvik {

// The route a request takes, from the table of fixed paths: the create path whatever
// the method (anything but POST is refused there), Route::Other for any other method
// than GET and HEAD, a fixed path's own route, Route::Redirect for any other "/x…",
// and Route::Other for the rest.
Route RouteOf(std::string_view method, std::string_view path);

}  // namespace brenvik
