#include "service/cli/service_options.h"

#include "service/core/public_url.h"
#include "service/http/address_prefix.h"

namespace brenvik {

namespace {

using enum ServiceCommand;

// Stores a number from `smallest` to `largest` in `target`; `problem` otherwise.
template <typename Number>
std::string StoreNumber(std::string_view value, long smallest, long largest,
                        std::string_view problem, Number& target) {
    const auto number = ReadNumber<long>(value, smallest, largest);
    if (!number) return std::string(problem);
    target = static_cast<Number>(*number);
    return {};
}

std::string StorePath(std::string_view value, std::string& target) {
    if (value.empty()) return "empty path";
    target = value;
    return {};
}

std::string StoreAddressPrefix(std::string_view value, std::vector<std::string>& target) {
    if (!AddressPrefix::Parse(value)) {
        return "expected a numeric ADDR or ADDR/PREFIX, e.g. 10.0.0.0/8";
    }
    target.emplace_back(value);
    return {};
}

// The file export writes or import reads; each refuses the other's option.
std::string StoreTransferFile(ServiceOptions& options, std::string_view value,
                              ServiceCommand owner) {
    if (options.command != owner) return "not an option of this command";
    options.transferFile = value;
    return {};
}

// The usage lines show "{port}" as the default port and "{database}" as the default
// database (see UsageText).
constexpr ServiceOptionRule kRules[] = {
    {"--help", OptionKind::Help, {Serve, Export, Import}, nullptr, ""},
    {"-h", OptionKind::Help, {Serve, Export, Import}, nullptr, ""},
    {"--listen",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) -> std::string {
         const auto address = ParseListenAddress(value);
         if (!address) return "expected ADDR:PORT with a numeric address, e.g. 127.0.0.1:8731";
         options.listen = *address;
         return {};
     },
     "  --listen ADDR:PORT      address to listen on (default 127.0.0.1:{port};\n"
     "                          port 0 picks a free one; IPv6 as [::1]:PORT)\n"},
    {"--db",
     OptionKind::Value,
     {Serve, Export, Import},
     [](ServiceOptions& options, std::string_view value) {
         return StorePath(value, options.databasePath);
     },
     "  --db PATH|URI           SQLite database, or a postgresql:// address (default "
     "{database})\n"},
    {"--output",
     OptionKind::Value,
     {Export, Import},
     [](ServiceOptions& options, std::string_view value) {
         return StoreTransferFile(options, value, Export);
     },
     ""},
    {"--input",
     OptionKind::Value,
     {Export, Import},
     [](ServiceOptions& options, std::string_view value) {
         return StoreTransferFile(options, value, Import);
     },
     ""},
    {"--public-url",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         std::string problem = PublicUrlProblem(value);
         if (problem.empty()) options.publicUrl = value;
         return problem;
     },
     "  --public-url URL        origin of the short addresses (default http://ADDR:PORT)\n"},
    {"--block-list",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StorePath(value, options.blockListPath);
     },
     "  --block-list FILE       hosts (and their subdomains) refused, one a line, # comments;\n"
     "                          read again on SIGHUP\n"},
    {"--trusted-proxy",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreAddressPrefix(value, options.trustedProxies);
     },
     "  --trusted-proxy A[/P]   take the client from X-Forwarded-For for requests from\n"
     "                          these proxies (repeatable)\n"},
    {"--metrics-from",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreAddressPrefix(value, options.metricsFrom);
     },
     "  --metrics-from A[/P]    also answer GET /metrics to these peers (repeatable;\n"
     "                          loopback always may)\n"},
    {"--threads",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 1, 64, "expected a number from 1 to 64", options.threads);
     },
     "  --threads N             request threads (default 8)\n"},
    {"--rate-limit",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 0, 1000000, "expected creates per minute (0 for no limit)",
                            options.createsPerMinute);
     },
     "  --rate-limit N          creates per minute per client address (default 60, 0: off)\n"},
    {"--limit-loopback",
     OptionKind::Flag,
     {Serve},
     [](ServiceOptions& options, std::string_view) {
         options.limitLoopback = true;
         return std::string();
     },
     "  --limit-loopback        apply the rate limit to loopback clients too\n"},
    {"--connection-timeout",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 1, 3600, "expected seconds from 1 to 3600",
                            options.connectionTimeoutSeconds);
     },
     "  --connection-timeout S  drop connections silent for S seconds (default 10)\n"},
    {"--receive-timeout",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 1, 3600, "expected seconds from 1 to 3600",
                            options.receiveTimeoutSeconds);
     },
     "  --receive-timeout S     drop a client that takes over S seconds to send a\n"
     "                          request, header and body (default 15)\n"},
    {"--db-connections",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 1, 1000, "expected a number from 1 to 1000",
                            options.databaseConnections);
     },
     "  --db-connections N      PostgreSQL: connections open at most (default 16; one\n"
     "                          more for the health check; idle ones close after 60 s)\n"},
    {"--connections-per-address",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 0, 100000, "expected a number from 0 (no limit) to 100000",
                            options.connectionsPerAddress);
     },
     "  --connections-per-address N\n"
     "                          open connections allowed per client address (default 64,\n"
     "                          0: no limit, e.g. behind a proxy on this machine;\n"
     "                          IPv6 clients count per /64)\n"},
    {"--max-connections",
     OptionKind::Value,
     {Serve},
     [](ServiceOptions& options, std::string_view value) {
         return StoreNumber(value, 8, 10000000, "expected a number from 8 to 10000000",
                            options.maxConnections);
     },
     "  --max-connections N     open connections at once (default: the open-file\n"
     "                          limit less 256); when few are left, those waiting\n"
     "                          for a request are closed, the longest-waiting first\n"},
    {"--skip-integrity-check",
     OptionKind::Flag,
     {Serve},
     [](ServiceOptions& options, std::string_view) {
         options.checkDatabaseAtStart = false;
         return std::string();
     },
     "  --skip-integrity-check  start without reading the whole SQLite database for\n"
     "                          damage first (for databases checked otherwise)\n"},
};

}  // namespace

std::span<const ServiceOptionRule> ServiceOptionRules() { return kRules; }

ParsedOptions ParseServiceOptions(ServiceCommand command, std::span<const std::string_view> args,
                                  int defaultPort) {
    ParsedOptions parsed;
    ServiceOptions& options = parsed.options;
    options.command = command;
    options.listen.port = defaultPort;
    const OptionsRead read =
        ReadOptions(ServiceOptionRules(), {.unknownTakesValue = true, .flagIgnoresValue = true},
                    options.command, args, options);
    parsed.error = read.error;
    parsed.help = read.help;
    return parsed;
}

}  // namespace brenvik
