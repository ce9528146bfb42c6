#pragma once

#include <span>
#include <string_view>

namespace brenvik {

// The operator's commands, each given the arguments after its name. Each runs
// against the store named by --db (as the service would open it) and prints to
// stdout. Exit status: 0 done, 1 failed or no such link, 2 the command line was not
// understood.

// `links list|show|disable|enable|delete …`
int RunLinksCommand(std::span<const std::string_view> args);

// `stats`
int RunStatsCommand(std::span<const std::string_view> args);

}  // namespace brenvik
