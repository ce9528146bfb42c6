#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/cli/option_table.h"
#include "service/http/listen_address.h"

namespace brenvik {

// The subcommands that read these options.
enum class ServiceCommand { Serve, Export, Import };

struct ServiceOptions {
    ServiceCommand command = ServiceCommand::Serve;
    ListenAddress listen;
    std::string databasePath;  // "" until defaulted by the caller
    std::string publicUrl;     // "" means http:// + the listening address
    unsigned threads = 8;      // request threads
    int createsPerMinute = 60;
    bool limitLoopback = false;
    unsigned connectionTimeoutSeconds = 10;
    unsigned receiveTimeoutSeconds = 15;
    unsigned connectionsPerAddress = 64;      // 0: no limit
    bool checkDatabaseAtStart = true;         // PRAGMA quick_check of a SQLite database
    unsigned maxConnections = 0;              // 0: as the open-file limit allows
    unsigned databaseConnections = 16;        // PostgreSQL: the pool's size
    std::string transferFile = "-";           // export/import: "-" is stdout/stdin
    std::string blockListPath;                // "" for none; read again on SIGHUP
    std::vector<std::string> metricsFrom;     // ADDR[/PREFIX] allowed to read /metrics
    std::vector<std::string> trustedProxies;  // ADDR[/PREFIX] whose X-Forwarded-For counts
};

struct ParsedOptions {
    ServiceOptions options;
    std::string error;  // empty when the command line was understood
    bool help = false;  // --help or -h: the usage text is asked for
};

using ServiceOptionRule = OptionRule<ServiceOptions, ServiceCommand>;

// The options of serve, export and import, in the order the usage text shows them.
std::span<const ServiceOptionRule> ServiceOptionRules();

// Reads the arguments after the subcommand's name (none for serve). `defaultPort` is
// the port the desktop tool posts to unless told otherwise.
ParsedOptions ParseServiceOptions(ServiceCommand command, std::span<const std::string_view> args,
                                  int defaultPort);

}  // namespace brenvik
