// Request heads as the service reads them off a socket: the real HTTP front and
// service on loopback, over a SQLite file. Whatever the header holds, no request
// whose framing is unclear is answered 2xx or 3xx: white space or a control
// character in a field name (before the colon), a line without a colon, any
// transfer coding but one plain "chunked", a length beside it, lengths that
// disagree or are not numbers, or a length or coding folded over lines. After
// refusing such a request the service serves nothing more on the connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../tool/fuzz_check.h"
#include "common/ascii_case.h"
#include "common/trimmed.h"
#include "service/http/http_server.h"
#include "service/http/listen_address.h"
#include "service/http/shortening_service.h"
#include "service/store/link_store_factory.h"

namespace {

using Clock = std::chrono::steady_clock;

// How the head of the first request reads, by the rules of HTTP/1.1 and
// independently of the service's code.
// Unchecked: a NUL byte in the head, where libmicrohttpd ends the line before the
// service sees the rest.
enum class HeadReading { Incomplete, Clear, Unclear, Unchecked };

HeadReading ReadHead(std::string_view bytes) {
    // The end of the head: an empty line, after CRLF or a bare LF.
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    bool ended = false;
    while (at < bytes.size()) {
        const std::size_t lineFeed = bytes.find('\n', at);
        if (lineFeed == std::string_view::npos) break;
        std::string_view line = bytes.substr(at, lineFeed - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        at = lineFeed + 1;
        if (line.empty() && !lines.empty()) {
            ended = true;
            break;
        }
        lines.push_back(line);
    }
    if (!ended) return HeadReading::Incomplete;
    if (bytes.substr(0, at).find('\0') != std::string_view::npos) return HeadReading::Unchecked;
    int codings = 0;
    bool chunked = false;
    std::vector<std::string_view> lengths;
    std::string_view previousName;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (i > 1 && (line.front() == ' ' || line.front() == '\t')) {
            // A folded line continues the field before it.
            if (!brenvik::Trimmed(line, " \t").empty() &&
                (brenvik::EqualsIgnoringAsciiCase(previousName, "Transfer-Encoding") ||
                 brenvik::EqualsIgnoringAsciiCase(previousName, "Content-Length"))) {
                return HeadReading::Unclear;
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return HeadReading::Unclear;
        const std::string_view name = line.substr(0, colon);
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
            return HeadReading::Unclear;
        }
        const std::string_view value = brenvik::Trimmed(line.substr(colon + 1), " \t");
        if (brenvik::EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
            ++codings;
            chunked = brenvik::EqualsIgnoringAsciiCase(value, "chunked");
        } else if (brenvik::EqualsIgnoringAsciiCase(name, "Content-Length")) {
            lengths.push_back(value);
        }
        previousName = name;
    }
    if (codings > 1 || (codings == 1 && (!chunked || !lengths.empty()))) {
        return HeadReading::Unclear;
    }
    for (const std::string_view length : lengths) {
        if (length.empty() || length != lengths.front() ||
            !std::all_of(length.begin(), length.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return HeadReading::Unclear;
        }
    }
    return HeadReading::Clear;
}

// The statuses of the replies in `bytes`, in order, each reply framed by its length.
std::vector<int> ReplyStatuses(std::string_view bytes) {
    std::vector<int> statuses;
    while (bytes.starts_with("HTTP/1.1 ") && bytes.size() >= 12) {
        statuses.push_back(std::atoi(std::string(bytes.substr(9, 3)).c_str()));
        const std::size_t headEnd = bytes.find("\r\n\r\n");
        if (headEnd == std::string_view::npos) break;
        std::size_t length = 0;
        const std::string_view head = bytes.substr(0, headEnd);
        for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
             at = head.find("\r\n", at + 2)) {
            const std::string_view field = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            if (field.size() > 15 &&
                brenvik::EqualsIgnoringAsciiCase(field.substr(0, 15), "Content-Length:")) {
                length =
                    static_cast<std::size_t>(std::atoll(std::string(field.substr(15)).c_str()));
            }
        }
        bytes.remove_prefix(std::min(bytes.size(), headEnd + 4 + length));
    }
    return statuses;
}

// The service on loopback for the whole run; left to the end of the process.
struct Service {
    brenvik::StreamEventLog events{stderr};
    std::filesystem::path folder;
    std::unique_ptr<brenvik::LinkStore> store;
    brenvik::RequestLog log{stderr};
    std::unique_ptr<brenvik::ShorteningService> service;
    std::unique_ptr<brenvik::HttpServer> server;
};

// Sends `request` on a new connection, half-closes it, and returns what comes back
// until the service closes it or `patience` passes without a byte.
std::string Exchange(int port, std::string_view request, std::chrono::milliseconds patience) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        shutdown(fd, SHUT_WR);
        auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 5) <= 0) continue;
            char buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(got));
            deadline = Clock::now() + patience;
        }
    }
    close(fd);
    return reply;
}

Service* StartService() {
    auto* running = new Service;
    char folder[] = "/tmp/fuzz-request-head-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    running->folder = folder;
    std::string error;
    running->store = brenvik::OpenLinkStore(running->folder / "links.db", running->events, error);
    if (!running->store) std::abort();
    brenvik::HttpServerSettings settings;
    settings.listen = *brenvik::ParseListenAddress("127.0.0.1:0");
    settings.threads = 2;
    settings.connectionTimeoutSeconds = 1;
    settings.receiveTimeoutMilliseconds = 500;
    settings.connections = {.total = 256, .perClient = 0};
    running->server = brenvik::HttpServer::Bind(settings, running->log, error);
    if (!running->server) std::abort();
    brenvik::ServiceSettings serviceSettings;
    serviceSettings.publicUrl = "http://sho.rt";
    running->service =
        std::make_unique<brenvik::ShorteningService>(*running->store, serviceSettings);
    if (!running->server->Serve(*running->service, error)) std::abort();
    // A link, so that a redirect (3xx) can be reached at /a.
    const std::string form = "url=https%3A%2F%2Fexample.com%2F&alias=a";
    Exchange(running->server->Port(),
             "POST /create.php HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n\r\n" + form,
             std::chrono::milliseconds(2000));
    return running;
}

Service& TheService() {
    static Service* const running = StartService();
    return *running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using brenvik::fuzzing::Check;
    Service& running = TheService();
    static const bool removedAtExit = [] {
        std::atexit([] { std::filesystem::remove_all(TheService().folder); });
        return true;
    }();
    (void)removedAtExit;
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    if (size > 16384) return 0;
    const HeadReading reading = ReadHead(request);
    if (reading == HeadReading::Unchecked) return 0;
    const std::string reply =
        Exchange(running.server->Port(), request, std::chrono::milliseconds(50));
    if (reading != HeadReading::Unclear) return 0;
    const std::vector<int> statuses = ReplyStatuses(reply);
    Check(statuses.empty() || statuses.front() >= 400,
          "a request of unclear framing was answered with success", "4xx", reply);
    Check(statuses.size() <= 1, "a request after a refused one was served", "one reply", reply);
    return 0;
}
