#pragma once

#include <chrono>

namespace brenvik {

// The PostgreSQL store's own time limits, beside the request's (PostgresLimits).

// Operator commands and /metrics: a little over the server's statement timeout, so
// that its error normally comes first.
inline constexpr auto kOperatorTime = std::chrono::seconds(6);
// The health check goes by what calls met this recently (a probe of its own reads
// once a second when requests do not); a failure counts against it for this long
// unless a call of its kind succeeds after it.
inline constexpr auto kHealthFresh = std::chrono::seconds(2);
inline constexpr auto kHealthProbeInterval = std::chrono::seconds(1);
inline constexpr auto kFailureMemory = std::chrono::seconds(5);

}  // namespace brenvik
