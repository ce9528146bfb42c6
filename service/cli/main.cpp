// brenvik-shortd: the shortening service the desktop tool posts to.

#include <cstdio>
#include <string_view>
#include <vector>

#include "service/cli/operator_commands.h"
#include "service/cli/process_settings.h"
#include "service/cli/service_commands.h"
#include "service/cli/service_options.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const std::string_view first = args.empty() ? std::string_view() : args[0];
    brenvik::ApplyProcessSettings({.ignoreBrokenPipe = first != "export" && first != "import" &&
                                                       !brenvik::IsOperatorCommand(args),
                                   .keepFreedMemory = first == "import"});
    if (brenvik::IsOperatorCommand(args)) return brenvik::RunOperatorCommand(args);
    const brenvik::ParsedOptions parsed =
        brenvik::ParseServiceOptions(args, BRENVIK_DEFAULT_SERVICE_PORT);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "brenvik-shortd: %s\n\n%s", parsed.error.c_str(),
                     brenvik::UsageText(BRENVIK_DEFAULT_SERVICE_PORT).c_str());
        return 2;
    }
    switch (parsed.options.command) {
        case brenvik::ServiceCommand::Help:
            std::fputs(brenvik::UsageText(BRENVIK_DEFAULT_SERVICE_PORT).c_str(), stdout);
            return 0;
        case brenvik::ServiceCommand::Export: return brenvik::RunExport(parsed.options);
        case brenvik::ServiceCommand::Import: return brenvik::RunImport(parsed.options);
        case brenvik::ServiceCommand::Serve: break;
    }
    return brenvik::RunService(parsed.options);
}
