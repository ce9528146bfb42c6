#pragma once

#include <span>
#include <string_view>

namespace brenvik {

// serve, export and import, each given the arguments after its name (none for
// serve). Each returns the process exit status: 0 on success, 1 on failure (reported
// on stderr), 2 when the command line was not understood (said on stderr with the
// usage text). `defaultPort` is the port the service listens on unless told otherwise.

// Serves until SIGTERM or SIGINT, then lets the requests under way finish and closes
// the database. Prints "listening on http://ADDR:PORT" on stdout once it accepts.
int ServeCommand(std::span<const std::string_view> args, int defaultPort);
int ExportCommand(std::span<const std::string_view> args, int defaultPort);
int ImportCommand(std::span<const std::string_view> args, int defaultPort);

}  // namespace brenvik
