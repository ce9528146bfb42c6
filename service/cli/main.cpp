// brenvik-shortd: the shortening service the desktop tool posts to, and the
// operator's commands on its database.

#include <string_view>
#include <vector>

#include "service/cli/process_settings.h"
#include "service/cli/subcommands.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // The subcommand named first; serve when none is.
    const brenvik::SubcommandLine command = brenvik::FindSubcommand(args);
    // What it asks of the whole process, before any thread starts or database opens.
    brenvik::ApplyProcessSettings(command.subcommand.process);
    // Its own arguments read, and run.
    return command.subcommand.run(command.args, BRENVIK_DEFAULT_SERVICE_PORT);
}
