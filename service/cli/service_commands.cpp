#include "service/cli/service_commands.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "service/cli/file_limit.h"
#include "service/cli/listening_origins.h"
#include "service/core/block_list.h"
#include "service/http/http_server.h"
#include "service/http/shortening_service.h"
#include "service/observability/instrumented_link_store.h"
#include "service/store/link_store_factory.h"
#include "service/store/postgres/postgres_link_store.h"
#include "service/transfer/link_transfer.h"

namespace brenvik {

namespace {

constexpr auto kShutdownGrace = std::chrono::seconds(10);

void ReportFailure(const std::string& what) {
    std::fprintf(stderr, "brenvik-shortd: %s\n", what.c_str());
}

// The database as it may be shown: a connection URI without its password.
std::string DatabaseName(const std::string& database) {
    if (!IsPostgresUri(database)) return database;
    const std::size_t start = database.find("://") + 3;
    const std::size_t authorityEnd = std::min(database.find_first_of("/?", start), database.size());
    const std::size_t at = database.rfind('@', authorityEnd);
    const std::size_t colon = database.find(':', start);
    if (at == std::string::npos || at < start || colon > at) return database;
    return database.substr(0, colon + 1) + "***" + database.substr(at);
}

// Opens the store; the default location's folder is made when missing, a path
// given on the command line is taken as it stands.
std::unique_ptr<LinkStore> OpenStore(const ServiceOptions& options, StoreUse use = {}) {
    std::string path = options.databasePath;
    if (path.empty()) {
        path = DefaultDatabasePath();
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
                ReportFailure("cannot create " + folder + ": " + std::strerror(errno));
                return nullptr;
            }
        }
    }
    use.postgres.connections = options.databaseConnections;
    std::string error;
    auto store = OpenLinkStore(path, error, use);
    if (!store) ReportFailure("cannot open the database " + DatabaseName(path) + ": " + error);
    return store;
}

std::optional<ServiceSettings> MakeSettings(const ServiceOptions& options, int port) {
    ListenAddress listening = options.listen;
    listening.port = port;
    const std::string listenUrl = "http://" + listening.HostAndPort();
    ServiceSettings settings;
    settings.publicUrl = options.publicUrl.empty() ? listenUrl : options.publicUrl;
    while (!settings.publicUrl.empty() && settings.publicUrl.back() == '/') {
        settings.publicUrl.pop_back();
    }
    const auto publicOrigin = ParseWebOrigin(settings.publicUrl);
    if (!publicOrigin || settings.publicUrl.find_first_of("?#") != std::string::npos) {
        ReportFailure("--public-url must be an http or https address without query");
        return std::nullopt;
    }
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

}  // namespace

int RunService(const ServiceOptions& options) {
    // Blocked before any thread starts, so that every thread inherits the mask and the
    // signals wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);  // not a stop: reloads the block list
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<const BlockList> blockList;
    if (!options.blockListPath.empty()) {
        std::string error;
        auto loaded = BlockList::Load(options.blockListPath, error);
        if (!loaded) {
            ReportFailure("--block-list: " + error);
            return 1;
        }
        blockList = std::make_shared<const BlockList>(std::move(*loaded));
    }

    auto openedStore = OpenStore(options, {.checkAtOpen = options.checkDatabaseAtStart});
    if (!openedStore) return 1;
    Metrics metrics;
    auto store = std::make_unique<InstrumentedLinkStore>(*openedStore, metrics);

    HttpServerSettings serverSettings;
    serverSettings.listen = options.listen;
    serverSettings.threads = options.threads;
    serverSettings.connectionTimeoutSeconds = options.connectionTimeoutSeconds;
    serverSettings.receiveTimeoutMilliseconds = options.receiveTimeoutSeconds * 1000;
    serverSettings.connections.perClient = options.connectionsPerAddress;
    // Beyond the open-file limit every accept would fail with "Too many open files".
    const unsigned withinFileLimit = ConnectionsWithinFileLimit(OpenFileLimit());
    serverSettings.connections.total = withinFileLimit;
    if (options.maxConnections != 0) {
        serverSettings.connections.total = std::min(options.maxConnections, withinFileLimit);
        if (options.maxConnections > withinFileLimit) {
            ReportFailure("--max-connections " + std::to_string(options.maxConnections) +
                          " is more than the open-file limit allows; " +
                          std::to_string(withinFileLimit) + " are taken");
        }
    }
    std::string error;
    auto requestLog = std::make_unique<RequestLog>(stderr);  // outlives the server
    // Bound first: with port 0 the public address is known only after binding.
    auto server = HttpServer::Bind(serverSettings, *requestLog, error);
    if (!server) {
        ReportFailure(error);
        return 1;
    }
    ListenAddress bound = options.listen;
    bound.port = server->Port();
    const auto settings = MakeSettings(options, bound.port);
    if (!settings) return 1;
    auto service = std::make_unique<ShorteningService>(*store, *settings, &metrics);
    service->SetBlockList(blockList);
    if (!server->Serve(*service, error)) {
        ReportFailure(error);
        return 1;
    }
    std::printf("listening on http://%s\n", bound.HostAndPort().c_str());
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&stopSignals, &received) == 0 && received == SIGHUP) {
        if (options.blockListPath.empty()) continue;
        std::string why;
        auto reloaded = BlockList::Load(options.blockListPath, why);
        if (!reloaded) {
            ReportFailure("block list not reloaded, the old one stays: " + why);
            continue;
        }
        std::fprintf(stderr, "brenvik-shortd: block list reloaded (%zu rules)\n", reloaded->size());
        service->SetBlockList(std::make_shared<const BlockList>(std::move(*reloaded)));
    }
    std::fprintf(stderr, "brenvik-shortd: stopping (signal %d)\n", received);
    server->Stop(kShutdownGrace);
    server.reset();
    requestLog.reset();
    service.reset();
    store.reset();
    openedStore.reset();
    return 0;
}

int RunExport(const ServiceOptions& options) {
    auto store = OpenStore(options);
    if (!store) return 1;
    std::FILE* out =
        options.transferFile == "-" ? stdout : std::fopen(options.transferFile.c_str(), "w");
    if (out == nullptr) {
        ReportFailure("cannot write " + options.transferFile + ": " + std::strerror(errno));
        return 1;
    }
    std::string error;
    const bool ok = ExportLinks(*store, out, error);
    if (out != stdout && std::fclose(out) != 0 && ok) {
        ReportFailure("cannot write " + options.transferFile);
        return 1;
    }
    if (!ok) ReportFailure(error);
    return ok ? 0 : 1;
}

int RunImport(const ServiceOptions& options) {
    // An import allocates and frees blocks of links all the way through. By default
    // glibc hands large freed blocks back to the kernel and takes them again, zeroed,
    // at the next block: in a virtual machine that returns freed memory to its host
    // this zeroing and faulting took a third of an import of ten million links. The
    // process is gone when the import is done, so it keeps what it has freed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    auto store = OpenStore(options);
    if (!store) return 1;
    std::FILE* in =
        options.transferFile == "-" ? stdin : std::fopen(options.transferFile.c_str(), "r");
    if (in == nullptr) {
        ReportFailure("cannot read " + options.transferFile + ": " + std::strerror(errno));
        return 1;
    }
    const ImportReport report = ImportLinks(*store, in);
    if (in != stdin) std::fclose(in);
    if (!report.ok) {
        ReportFailure("import: " + report.error);
        return 1;
    }
    std::fprintf(stderr, "brenvik-shortd: imported %zu links, %zu already present\n",
                 report.inserted, report.alreadyPresent);
    return 0;
}

}  // namespace brenvik
