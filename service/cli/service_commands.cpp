/*
 * Runs the serve, export and import subcommands. ReadAndRun parses the arguments, then either
 * prints the usage text or calls RunService, RunExport or RunImport, and each of these opens the
 * store through OpenStore. RunService loads the block list and wraps the store for metrics. It
 * binds the HTTP server before building the service settings, so that port 0 is resolved first. It
 * then serves and waits on signals, reloading the block list on SIGHUP and shutting down
 * otherwise. Export and import stream links between the store and a file, or stdout/stdin for "-".
 */
#include "service/cli/service_commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "service/cli/database_display_name.h"
#include "service/cli/database_location.h"
#include "service/cli/service_options.h"
#include "service/cli/service_settings.h"
#include "service/cli/service_signals.h"
#include "service/cli/subcommands.h"
#include "service/core/block_list.h"
#include "service/core/event_log.h"
#include "service/http/http_server.h"
#include "service/http/shortening_service.h"
#include "service/observability/instrumented_serving_store.h"
#include "service/store/link_store_factory.h"
#include "service/transfer/link_transfer.h"

namespace brenvik {

namespace {

// The grace handed to Stop at shutdown, within which requests under way may finish.
constexpr auto kShutdownGrace = std::chrono::seconds(10);

void ReportFailure(const std::string& what) {
    std::fprintf(stderr, "brenvik-shortd: %s\n", what.c_str());
}

// Opens the store; the default location's folder is made when missing, a path
// given on the command line is taken as it stands.
std::unique_ptr<LinkStore> OpenStore(const ServiceOptions& options, EventLog& events,
                                     StoreUse use = {}) {
    // An empty path means no --db was given, since StorePath refuses an empty value. Only then is
    // the default used and its folders made.
    std::string path = options.databasePath;
    std::string error;
    if (path.empty()) {
        path = DefaultDatabasePath();
        if (!MakeParentFolders(path, error)) {
            ReportFailure(error);
            return nullptr;
        }
    }
    // The pool size from --db-connections overrides that field of `use`. Other fields the caller
    // set, such as checkAtOpen, stay.
    use.postgres.connections = options.databaseConnections;
    auto store = OpenLinkStore(path, events, error, use);
    // The error names the database through DatabaseDisplayName rather than printing the raw path.
    if (!store) {
        ReportFailure("cannot open the database " + DatabaseDisplayName(path) + ": " + error);
    }
    return store;
}

std::shared_ptr<const BlockList> LoadBlockList(const std::string& path, std::string& error) {
    auto loaded = BlockList::Load(path, error);
    if (!loaded) return nullptr;
    // Moved into a shared pointer to const because SetBlockList takes one, and a SIGHUP reload
    // hands over its replacement the same way.
    return std::make_shared<const BlockList>(std::move(*loaded));
}

int RunService(const ServiceOptions& options) {
    ServiceSignals signals;  // before any thread starts

    std::shared_ptr<const BlockList> blockList;
    // The block list loads before the store opens, so a bad file ends the process with status 1
    // without touching the database.
    if (!options.blockListPath.empty()) {
        std::string error;
        blockList = LoadBlockList(options.blockListPath, error);
        if (!blockList) {
            ReportFailure("--block-list: " + error);
            return 1;
        }
    }

    StreamEventLog events(stderr);
    // The store is checked at open unless --skip-integrity-check cleared checkDatabaseAtStart.
    auto openedStore = OpenStore(options, events, {.checkAtOpen = options.checkDatabaseAtStart});
    if (!openedStore) return 1;
    Metrics metrics;
    // The wrapper refers to *openedStore, so openedStore must outlive it; the teardown below
    // resets them in that order.
    auto store = std::make_unique<InstrumentedServingStore>(*openedStore, metrics);

    std::string warning;
    // A warning is not fatal: it is reported and serving goes on.
    const HttpServerSettings serverSettings = MakeServerSettings(options, warning);
    if (!warning.empty()) ReportFailure(warning);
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
    const auto settings = MakeServiceSettings(options, bound.port, error);
    if (!settings) {
        ReportFailure(error);
        return 1;
    }
    auto service = std::make_unique<ShorteningService>(*store, *settings, &metrics);
    // A null list is passed when no --block-list was given.
    service->SetBlockList(blockList);
    if (!server->Serve(*service, error)) {
        ReportFailure(error);
        return 1;
    }
    // Printed only once Serve has succeeded. The flush matters when stdout is a pipe: the C
    // library then buffers it fully, and a reader waiting for this line would not see it.
    std::printf("listening on http://%s\n", bound.HostAndPort().c_str());
    std::fflush(stdout);

    int received = 0;
    // Each SIGHUP reloads the list. Any other signal, or Wait returning false, leaves the loop and
    // starts shutdown.
    while (signals.Wait(received) && received == SIGHUP) {
        // Without --block-list, SIGHUP is received and ignored.
        if (options.blockListPath.empty()) continue;
        std::string why;
        auto reloaded = LoadBlockList(options.blockListPath, why);
        // A failed reload leaves the service on the list it already had.
        if (!reloaded) {
            ReportFailure("block list not reloaded, the old one stays: " + why);
            continue;
        }
        std::fprintf(stderr, "brenvik-shortd: block list reloaded (%zu rules)\n", reloaded->size());
        service->SetBlockList(std::move(reloaded));
    }
    std::fprintf(stderr, "brenvik-shortd: stopping (signal %d)\n", received);
    server->Stop(kShutdownGrace);
    // Note: the server goes before the service it calls, the service before the store.
    server.reset();
    // The request log goes only after the server that writes to it.
    requestLog.reset();
    service.reset();
    store.reset();
    // The store itself goes last, after the InstrumentedServingStore that refers to it.
    openedStore.reset();
    return 0;
}

int RunExport(const ServiceOptions& options) {
    StreamEventLog events(stderr);
    auto store = OpenStore(options, events);
    if (!store) return 1;
    // "-", the default, writes to stdout, which is never closed here.
    std::FILE* out =
        options.transferFile == "-" ? stdout : std::fopen(options.transferFile.c_str(), "w");
    if (out == nullptr) {
        ReportFailure("cannot write " + options.transferFile + ": " + std::strerror(errno));
        return 1;
    }
    std::string error;
    const bool ok = ExportLinks(*store, out, error);
    // A close error is reported only when the export itself succeeded. If the export failed, its
    // own error is reported below, and the exit status is 1 either way.
    if (out != stdout && std::fclose(out) != 0 && ok) {
        ReportFailure("cannot write " + options.transferFile);
        return 1;
    }
    if (!ok) ReportFailure(error);
    return ok ? 0 : 1;
}

int RunImport(const ServiceOptions& options) {
    StreamEventLog events(stderr);
    auto store = OpenStore(options, events);
    if (!store) return 1;
    std::FILE* in =
        options.transferFile == "-" ? stdin : std::fopen(options.transferFile.c_str(), "r");
    if (in == nullptr) {
        ReportFailure("cannot read " + options.transferFile + ": " + std::strerror(errno));
        return 1;
    }
    // Links already present are counted in the report rather than failing the import.
    const ImportReport report = ImportLinks(*store, in);
    // stdin is left open; only a file opened here is closed.
    if (in != stdin) std::fclose(in);
    if (!report.ok) {
        ReportFailure("import: " + report.error);
        return 1;
    }
    // The summary goes to stderr, like every other message these commands print.
    std::fprintf(stderr, "brenvik-shortd: imported %zu links, %zu already present\n",
                 report.inserted, report.alreadyPresent);
    return 0;
}

// Reads the command line, then runs `run` on what it says, unless it asks for the
// usage text or is not understood.
int ReadAndRun(ServiceCommand command, std::span<const std::string_view> args, int defaultPort,
               int (*run)(const ServiceOptions&)) {
    // An unparsed command line exits with 2 and the usage on stderr. --help exits with 0 and the
    // usage on stdout, and `run` is not called in either case.
    const ParsedOptions parsed = ParseServiceOptions(command, args, defaultPort);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "brenvik-shortd: %s\n\n%s", parsed.error.c_str(),
                     UsageText(defaultPort).c_str());
        return 2;
    }
    if (parsed.help) {
        std::fputs(UsageText(defaultPort).c_str(), stdout);
        return 0;
    }
    return run(parsed.options);
}

}  // namespace

// Serve, export and import differ only in the command passed to the parser and the function run on
// the parsed options.
int ServeCommand(std::span<const std::string_view> args, int defaultPort) {
    return ReadAndRun(ServiceCommand::Serve, args, defaultPort, RunService);
}

int ExportCommand(std::span<const std::string_view> args, int defaultPort) {
    return ReadAndRun(ServiceCommand::Export, args, defaultPort, RunExport);
}

int ImportCommand(std::span<const std::string_view> args, int defaultPort) {
    return ReadAndRun(ServiceCommand::Import, args, defaultPort, RunImport);
}

}  // namespace brenvik
