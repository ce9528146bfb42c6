#include "service/cli/file_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace brenvik {

unsigned ConnectionsWithinFileLimit(std::uint64_t openFiles) {
    const std::uint64_t usable =
        openFiles >= 2 * kReservedFiles ? openFiles - kReservedFiles : openFiles / 2;
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(usable, 8, std::numeric_limits<unsigned>::max()));
}

std::uint64_t OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return limit.rlim_cur;
}

}  // namespace brenvik
