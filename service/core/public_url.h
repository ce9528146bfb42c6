#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// Checks a --public-url value, which goes into every short address the service hands
// out: an http or https origin with an optional path, and nothing else (no user
// name or password, query or fragment; the path of characters an address holds as
// they are, any other percent-encoded). Empty when it is acceptable, else what is
// wrong with it.
std::string PublicUrlProblem(std::string_view url);

}  // namespace brenvik
