#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brenvik {

// Whether the arguments (after the program name) ask for an operator's command:
// "links …" or "stats".
bool IsOperatorCommand(std::span<const std::string_view> args);

// Runs one operator's command against the store named by --db (as the service
// would open it) and prints to stdout. Exit status: 0 done, 1 failed or no such
// link, 2 the command line was not understood.
int RunOperatorCommand(std::span<const std::string_view> args);

std::string OperatorUsageText();

}  // namespace brenvik
