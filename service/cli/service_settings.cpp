/*
 * Turns parsed ServiceOptions into the HTTP server's settings and the shortening service's
 * settings. MakeServerSettings copies threads, timeouts and the per-client limit. It caps total
 * connections at what the open-file limit allows, leaving a warning when a requested maximum is
 * lowered. MakeServiceSettings needs the bound port, so it runs after binding. It settles the
 * public URL, lists the service's own origins, and parses the address prefixes kept as text.
 */
#include "service/cli/service_settings.h"

#include <algorithm>

#include "service/cli/file_limit.h"
#include "service/cli/listening_origins.h"
#include "service/core/link_rules.h"
#include "service/http/address_prefix.h"

namespace brenvik {

HttpServerSettings MakeServerSettings(const ServiceOptions& options, std::string& warning) {
    HttpServerSettings serverSettings;
    serverSettings.listen = options.listen;
    serverSettings.threads = options.threads;
    serverSettings.connectionTimeoutSeconds = options.connectionTimeoutSeconds;
    // Seconds become milliseconds: the default 15 gives 15000, and the largest accepted value,
    // 3600, gives 3600000.
    serverSettings.receiveTimeoutMilliseconds = options.receiveTimeoutSeconds * 1000;
    serverSettings.connections.perClient = options.connectionsPerAddress;
    // Beyond the open-file limit every accept would fail with "Too many open files".
    const unsigned withinFileLimit = ConnectionsWithinFileLimit(OpenFileLimit());
    serverSettings.connections.total = withinFileLimit;
    // 0, the default, takes the file-limit figure as it is. Otherwise the smaller value wins: if
    // withinFileLimit were 3840, --max-connections 5000 would give 3840 and the warning.
    if (options.maxConnections != 0) {
        serverSettings.connections.total = std::min(options.maxConnections, withinFileLimit);
        if (options.maxConnections > withinFileLimit) {
            warning = "--max-connections " + std::to_string(options.maxConnections) +
                      " is more than the open-file limit allows; " +
                      std::to_string(withinFileLimit) + " are taken";
        }
    }
    return serverSettings;
}

std::optional<ServiceSettings> MakeServiceSettings(const ServiceOptions& options, int port,
                                                   std::string& error) {
    ListenAddress listening = options.listen;
    listening.port = port;
    const std::string listenUrl = "http://" + listening.HostAndPort();
    ServiceSettings settings;
    settings.publicUrl = options.publicUrl.empty() ? listenUrl : options.publicUrl;
    while (!settings.publicUrl.empty() && settings.publicUrl.back() == '/') {
        settings.publicUrl.pop_back();
    }
    const auto publicOrigin = ParseWebOrigin(settings.publicUrl);
    // Rejected when it is not a web origin, or when it holds a '?' or '#' anywhere.
    if (!publicOrigin || settings.publicUrl.find_first_of("?#") != std::string::npos) {
        error = "--public-url must be an http or https address without query";
        return std::nullopt;
    }
    // The public origin comes first, followed by each origin the listening address is reachable
    // under.
    settings.ownOrigins.push_back(*publicOrigin);
    for (const WebOrigin& listenOrigin : ListeningOrigins(listening)) {
        settings.ownOrigins.push_back(listenOrigin);
    }
    settings.createsPerMinute = options.createsPerMinute;
    settings.limitLoopback = options.limitLoopback;
    // Both lists were checked when the command line was read.
    for (const std::string& prefix : options.metricsFrom) {
        settings.metricsFrom.push_back(*AddressPrefix::Parse(prefix));
    }
    for (const std::string& prefix : options.trustedProxies) {
        settings.trustedProxies.push_back(*AddressPrefix::Parse(prefix));
    }
    return settings;
}

}  // namespace brenvik
