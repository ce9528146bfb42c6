#include "service/cli/service_options.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "service/cli/database_location.h"
#include "service/core/public_url.h"
#include "service/http/address_prefix.h"

namespace brenvik {

namespace {

std::optional<long> ReadNumber(std::string_view text, long smallest, long largest) {
    long value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc{} || end != text.data() + text.size() || value < smallest ||
        value > largest) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

OptionArgument SplitOptionArgument(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string_view::npos) return {argument, {}};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

ParsedOptions ParseServiceOptions(std::span<const std::string_view> args, int defaultPort) {
    ParsedOptions parsed;
    ServiceOptions& options = parsed.options;
    options.listen.port = defaultPort;
    std::size_t next = 0;
    if (next < args.size() && (args[next] == "export" || args[next] == "import")) {
        options.command = args[next] == "export" ? ServiceCommand::Export : ServiceCommand::Import;
        ++next;
    }
    const bool serving = options.command == ServiceCommand::Serve;
    for (; next < args.size(); ++next) {
        const OptionArgument argument = SplitOptionArgument(args[next]);
        const std::string_view name = argument.name;
        std::optional<std::string_view> value = argument.value;
        if (name == "--help" || name == "-h") {
            options.command = ServiceCommand::Help;
            return parsed;
        }
        const bool takesValue = name != "--limit-loopback" && name != "--skip-integrity-check";
        if (takesValue && !value) {
            if (next + 1 >= args.size()) {
                parsed.error = std::string(name) + " needs a value";
                return parsed;
            }
            value = args[++next];
        }
        const auto fail = [&](const std::string& why) {
            parsed.error = std::string(name) + ": " + why;
            return parsed;
        };
        if (name == "--db") {
            if (value->empty()) return fail("empty path");
            options.databasePath = *value;
        } else if (!serving && (name == "--output" || name == "--input")) {
            if ((name == "--output") != (options.command == ServiceCommand::Export)) {
                return fail("not an option of this command");
            }
            options.transferFile = *value;
        } else if (serving && name == "--listen") {
            const auto address = ParseListenAddress(*value);
            if (!address)
                return fail("expected ADDR:PORT with a numeric address, e.g. 127.0.0.1:8731");
            options.listen = *address;
        } else if (serving && name == "--block-list") {
            if (value->empty()) return fail("empty path");
            options.blockListPath = *value;
        } else if (serving && (name == "--metrics-from" || name == "--trusted-proxy")) {
            if (!AddressPrefix::Parse(*value)) {
                return fail("expected a numeric ADDR or ADDR/PREFIX, e.g. 10.0.0.0/8");
            }
            (name == "--metrics-from" ? options.metricsFrom : options.trustedProxies)
                .emplace_back(*value);
        } else if (serving && name == "--public-url") {
            const std::string problem = PublicUrlProblem(*value);
            if (!problem.empty()) return fail(problem);
            options.publicUrl = *value;
        } else if (serving && name == "--threads") {
            const auto number = ReadNumber(*value, 1, 64);
            if (!number) return fail("expected a number from 1 to 64");
            options.threads = static_cast<unsigned>(*number);
        } else if (serving && name == "--rate-limit") {
            const auto number = ReadNumber(*value, 0, 1000000);
            if (!number) return fail("expected creates per minute (0 for no limit)");
            options.createsPerMinute = static_cast<int>(*number);
        } else if (serving && name == "--limit-loopback") {
            options.limitLoopback = true;
        } else if (serving && name == "--skip-integrity-check") {
            options.checkDatabaseAtStart = false;
        } else if (serving && name == "--connection-timeout") {
            const auto number = ReadNumber(*value, 1, 3600);
            if (!number) return fail("expected seconds from 1 to 3600");
            options.connectionTimeoutSeconds = static_cast<unsigned>(*number);
        } else if (serving && name == "--receive-timeout") {
            const auto number = ReadNumber(*value, 1, 3600);
            if (!number) return fail("expected seconds from 1 to 3600");
            options.receiveTimeoutSeconds = static_cast<unsigned>(*number);
        } else if (serving && name == "--db-connections") {
            const auto number = ReadNumber(*value, 1, 1000);
            if (!number) return fail("expected a number from 1 to 1000");
            options.databaseConnections = static_cast<unsigned>(*number);
        } else if (serving && name == "--connections-per-address") {
            const auto number = ReadNumber(*value, 0, 100000);
            if (!number) return fail("expected a number from 0 (no limit) to 100000");
            options.connectionsPerAddress = static_cast<unsigned>(*number);
        } else if (serving && name == "--max-connections") {
            const auto number = ReadNumber(*value, 8, 10000000);
            if (!number) return fail("expected a number from 8 to 10000000");
            options.maxConnections = static_cast<unsigned>(*number);
        } else {
            parsed.error = "unknown argument " + std::string(args[next]);
            return parsed;
        }
    }
    return parsed;
}

std::string UsageText(int defaultPort) {
    const std::string port = std::to_string(defaultPort);
    return "usage: brenvik-shortd [options]          run the shortening service\n"
           "       brenvik-shortd export [--db PATH] [--output FILE]\n"
           "       brenvik-shortd import [--db PATH] [--input FILE]\n"
           "       brenvik-shortd links|stats ...   operator commands (links --help)\n"
           "\n"
           "  --listen ADDR:PORT      address to listen on (default 127.0.0.1:" +
           port +
           ";\n"
           "                          port 0 picks a free one; IPv6 as [::1]:PORT)\n"
           "  --db PATH|URI           SQLite database, or a postgresql:// address (default " +
           DefaultDatabasePath() +
           ")\n"
           "  --public-url URL        origin of the short addresses (default http://ADDR:PORT)\n"
           "  --block-list FILE       hosts (and their subdomains) refused, one a line, # "
           "comments;\n"
           "                          read again on SIGHUP\n"
           "  --trusted-proxy A[/P]   take the client from X-Forwarded-For for requests from\n"
           "                          these proxies (repeatable)\n"
           "  --metrics-from A[/P]    also answer GET /metrics to these peers (repeatable;\n"
           "                          loopback always may)\n"
           "  --threads N             request threads (default 8)\n"
           "  --rate-limit N          creates per minute per client address (default 60, 0: off)\n"
           "  --limit-loopback        apply the rate limit to loopback clients too\n"
           "  --connection-timeout S  drop connections silent for S seconds (default 10)\n"
           "  --receive-timeout S     drop a client that takes over S seconds to send a\n"
           "                          request, header and body (default 15)\n"
           "  --db-connections N      PostgreSQL: connections open at most (default 16; one\n"
           "                          more for the health check; idle ones close after 60 s)\n"
           "  --connections-per-address N\n"
           "                          open connections allowed per client address (default 64,\n"
           "                          0: no limit, e.g. behind a proxy on this machine;\n"
           "                          IPv6 clients count per /64)\n"
           "  --max-connections N     open connections at once (default: the open-file\n"
           "                          limit less 256); when few are left, those waiting\n"
           "                          for a request are closed, the longest-waiting first\n"
           "  --skip-integrity-check  start without reading the whole SQLite database for\n"
           "                          damage first (for databases checked otherwise)\n"
           "\n"
           "export writes every link as one JSON object a line, then the closing line\n"
           "{\"links\":N}; import adds such lines all together or not at all (identical\n"
           "links already present are skipped), and nothing from input that does not end\n"
           "with a closing line counting the links before it (a file cut short).\n"
           "FILE \"-\" (the default) is standard output or input.\n";
}

}  // namespace brenvik
