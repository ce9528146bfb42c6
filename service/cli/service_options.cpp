/*
 * Holds the option table shared by serve, export and import, and reads a command line with it.
 * Each rule pairs a name and a set of commands with a store function. Most store functions are
 * templates instantiated for one ServiceOptions field through a pointer to member. Each one checks
 * the value, writes the field, and returns a message when it refuses. ParseServiceOptions first
 * sets the command and the default port, then hands the table to ReadOptions. In that grammar,
 * unknown arguments take a value and flags ignore an attached value.
 */
#include "service/cli/service_options.h"

#include <type_traits>

#include "service/core/public_url.h"
#include "service/http/address_prefix.h"

namespace brenvik {

namespace {

using enum ServiceCommand;

// The ways an option's value is kept, each made for one field of ServiceOptions.

// A number from `smallest` to `largest`; `problem` says what else was expected.
template <auto field, long smallest, long largest, const char* problem>
std::string StoreNumber(ServiceOptions& options, std::string_view value) {
    // ReadNumber takes only the whole text, as decimal, within [smallest, largest]; "12x", "", "
    // 5" and "+5" are refused. For example, "--threads 65" is refused, and ReadOptions reports
    // "--threads: expected a number from 1 to 64".
    const auto number = ReadNumber<long>(value, smallest, largest);
    if (!number) return problem;
    // Casts to the field's own type; the template bounds keep the value in range, such as 10000000
    // for an unsigned field. remove_reference is needed because options.*field is an lvalue, so
    // decltype gives a reference.
    options.*field = static_cast<std::remove_reference_t<decltype(options.*field)>>(*number);
    return {};
}

template <auto field, bool state>
std::string SetFlag(ServiceOptions& options, std::string_view) {
    // Any value is ignored and `state` is fixed by the template, so --skip-integrity-check sets
    // checkDatabaseAtStart to false, and "--limit-loopback=no" still sets limitLoopback to true.
    options.*field = state;
    return {};
}

template <auto field>
std::string StorePath(ServiceOptions& options, std::string_view value) {
    // "--db=" is refused as "--db: empty path", so an empty databasePath can only mean --db was
    // not given.
    if (value.empty()) return "empty path";
    options.*field = value;
    return {};
}

// A numeric address or prefix, added to the list.
template <auto field>
std::string StoreAddressPrefix(ServiceOptions& options, std::string_view value) {
    // Parsed only to check it: the text is kept and parsed again in MakeServiceSettings. Each
    // repetition of the option appends another entry.
    if (!AddressPrefix::Parse(value)) {
        return "expected a numeric ADDR or ADDR/PREFIX, e.g. 10.0.0.0/8";
    }
    (options.*field).emplace_back(value);
    return {};
}

// The file export writes or import reads; each refuses the other's option.
template <ServiceCommand owner>
std::string StoreTransferFile(ServiceOptions& options, std::string_view value) {
    // Both --output and --input are listed for Export and Import, so ReadOptions passes either to
    // this function. This check refuses the wrong one: "export --input x" gives "--input: not an
    // option of this command".
    if (options.command != owner) return "not an option of this command";
    options.transferFile = value;
    return {};
}

std::string StoreListenAddress(ServiceOptions& options, std::string_view value) {
    // A later --listen replaces the whole address, its port included, and so overrides the default
    // port set by ParseServiceOptions.
    const auto address = ParseListenAddress(value);
    if (!address) return "expected ADDR:PORT with a numeric address, e.g. 127.0.0.1:8731";
    options.listen = *address;
    return {};
}

std::string StorePublicUrl(ServiceOptions& options, std::string_view value) {
    // PublicUrlProblem's empty answer means acceptance, and only then is the value kept; otherwise
    // its message is returned as the refusal.
    std::string problem = PublicUrlProblem(value);
    if (problem.empty()) options.publicUrl = value;
    return problem;
}

// Char arrays rather than literals, because a string literal cannot be a template argument, while
// a constexpr array can be passed as `const char*`.
constexpr char kThreadsExpected[] = "expected a number from 1 to 64";
constexpr char kRateExpected[] = "expected creates per minute (0 for no limit)";
constexpr char kSecondsExpected[] = "expected seconds from 1 to 3600";
constexpr char kDatabaseConnectionsExpected[] = "expected a number from 1 to 1000";
constexpr char kPerAddressExpected[] = "expected a number from 0 (no limit) to 100000";
constexpr char kMaxConnectionsExpected[] = "expected a number from 8 to 10000000";

using O = ServiceOptions;

// In the order of the usage text, whose lines show "{port}" as the default port and
// "{database}" as the default database (see UsageText).
constexpr ServiceOptionRule kRules[] = {
    {.name = "--help", .kind = OptionKind::Help, .commands = {Serve, Export, Import}},
    {.name = "-h", .kind = OptionKind::Help, .commands = {Serve, Export, Import}},
    {.name = "--listen",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreListenAddress,
     .usage = "  --listen ADDR:PORT      address to listen on (default 127.0.0.1:{port};\n"
              "                          port 0 picks a free one; IPv6 as [::1]:PORT)\n"},
    {.name = "--db",
     .kind = OptionKind::Value,
     .commands = {Serve, Export, Import},
     .store = StorePath<&O::databasePath>,
     .usage = "  --db PATH|URI           SQLite database, or a postgresql:// address (default "
              "{database})\n"},
    // Shown in the lines of export and import.
    {.name = "--output",
     .kind = OptionKind::Value,
     .commands = {Export, Import},
     .store = StoreTransferFile<Export>},
    {.name = "--input",
     .kind = OptionKind::Value,
     .commands = {Export, Import},
     .store = StoreTransferFile<Import>},
    {.name = "--public-url",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StorePublicUrl,
     .usage = "  --public-url URL        origin of the short addresses (default "
              "http://ADDR:PORT)\n"},
    {.name = "--block-list",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StorePath<&O::blockListPath>,
     .usage = "  --block-list FILE       hosts (and their subdomains) refused, one a line, # "
              "comments;\n"
              "                          read again on SIGHUP\n"},
    {.name = "--trusted-proxy",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreAddressPrefix<&O::trustedProxies>,
     .usage = "  --trusted-proxy A[/P]   take the client from X-Forwarded-For for requests from\n"
              "                          these proxies (repeatable)\n"},
    {.name = "--metrics-from",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreAddressPrefix<&O::metricsFrom>,
     .usage = "  --metrics-from A[/P]    also answer GET /metrics to these peers (repeatable;\n"
              "                          loopback always may)\n"},
    {.name = "--threads",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::threads, 1, 64, kThreadsExpected>,
     .usage = "  --threads N             request threads (default 8)\n"},
    {.name = "--rate-limit",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::createsPerMinute, 0, 1000000, kRateExpected>,
     .usage = "  --rate-limit N          creates per minute per client address (default 60, 0: "
              "off)\n"},
    {.name = "--limit-loopback",
     .kind = OptionKind::Flag,
     .commands = {Serve},
     .store = SetFlag<&O::limitLoopback, true>,
     .usage = "  --limit-loopback        apply the rate limit to loopback clients too\n"},
    {.name = "--connection-timeout",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::connectionTimeoutSeconds, 1, 3600, kSecondsExpected>,
     .usage = "  --connection-timeout S  drop connections silent for S seconds (default 10)\n"},
    {.name = "--receive-timeout",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::receiveTimeoutSeconds, 1, 3600, kSecondsExpected>,
     .usage = "  --receive-timeout S     drop a client that takes over S seconds to send a\n"
              "                          request, header and body (default 15)\n"},
    {.name = "--db-connections",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::databaseConnections, 1, 1000, kDatabaseConnectionsExpected>,
     .usage = "  --db-connections N      PostgreSQL: connections open at most (default 16; one\n"
              "                          more for the health check; idle ones close after 60 s)\n"},
    {.name = "--connections-per-address",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::connectionsPerAddress, 0, 100000, kPerAddressExpected>,
     .usage = "  --connections-per-address N\n"
              "                          open connections allowed per client address (default "
              "64,\n"
              "                          0: no limit, e.g. behind a proxy on this machine;\n"
              "                          IPv6 clients count per /64)\n"},
    {.name = "--max-connections",
     .kind = OptionKind::Value,
     .commands = {Serve},
     .store = StoreNumber<&O::maxConnections, 8, 10000000, kMaxConnectionsExpected>,
     .usage = "  --max-connections N     open connections at once (default: the open-file\n"
              "                          limit less 256); when few are left, those waiting\n"
              "                          for a request are closed, the longest-waiting first\n"},
    {.name = "--skip-integrity-check",
     .kind = OptionKind::Flag,
     .commands = {Serve},
     .store = SetFlag<&O::checkDatabaseAtStart, false>,
     .usage = "  --skip-integrity-check  start without reading the whole SQLite database for\n"
              "                          damage first (for databases checked otherwise)\n"},
};

}  // namespace

// The span covers the whole static table, so it stays valid for the life of the program.
std::span<const ServiceOptionRule> ServiceOptionRules() { return kRules; }

ParsedOptions ParseServiceOptions(ServiceCommand command, std::span<const std::string_view> args,
                                  int defaultPort) {
    ParsedOptions parsed;
    ServiceOptions& options = parsed.options;
    // Set before reading because StoreTransferFile compares its owner with options.command.
    options.command = command;
    // Only the port is defaulted here; the host is whatever ListenAddress starts with.
    options.listen.port = defaultPort;
    const OptionsRead read =
        ReadOptions(ServiceOptionRules(), {.unknownTakesValue = true, .flagIgnoresValue = true},
                    options.command, args, options);
    parsed.error = read.error;
    parsed.help = read.help;
    return parsed;
}

}  // namespace brenvik
