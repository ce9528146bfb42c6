// The loopback test server of the Windows build, over winsock: one thread
// accepts connections and answers them one at a time, each request read
// whole (headers, then Content-Length bytes of body) and answered with
// Connection: close.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <thread>

#include "common/trimmed.h"
#include "test_http_server.h"

// The header's opaque server handle: in this build, the listening socket and
// the thread that serves it.
struct MHD_Daemon {
    SOCKET listener = INVALID_SOCKET;
    std::thread thread;
};

namespace brenvik::testing {

namespace {

// Caps both the header bytes gathered and the declared body length at 16 MiB.
constexpr std::size_t kMaxRequest = 16 * 1024 * 1024;

// Gives the reason phrase for the status line; unlisted codes get a generic word, so 503 is sent
// as "HTTP/1.1 503 Status".
const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Reads one request; false when the peer closed or sent something unreadable.
bool ReadRequest(SOCKET s, RecordedRequest& request) {
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    // Keeps receiving until a blank line ends the headers. The size check comes before the append,
    // so data can exceed the cap by up to one buffer.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0 || data.size() > kMaxRequest) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    std::string_view head(data.data(), headerEnd);
    // The request line is split at its first two spaces: "POST /create.php HTTP/1.1" gives the
    // method POST and the path /create.php.
    std::size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = line.find(' ', space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos) return false;
    request.method = std::string(line.substr(0, space1));
    request.path = std::string(line.substr(space1 + 1, space2 - space1 - 1));
    std::size_t length = 0;
    // Every line after the request line is a header. Lines without a colon are skipped, and values
    // are trimmed of spaces and tabs.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view header = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(header.substr(0, colon)),
                                     std::string(Trimmed(header.substr(colon + 1), " \t")));
    }
    const std::string declared = request.Header("Content-Length");
    if (!declared.empty()) length = std::stoul(declared);
    if (length > kMaxRequest) return false;
    // The body starts with any bytes read past the blank line. More is read until Content-Length
    // bytes are in, then the body is cut to exactly that length; a request without the header gets
    // an empty body.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    request.body.resize(length);
    return true;
}

// Loops because send may write only part of the data. It stops quietly when the peer has gone.
void SendAll(SOCKET s, std::string_view data) {
    while (!data.empty()) {
        const int n = send(s, data.data(), static_cast<int>(data.size()), 0);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

struct TestHttpServerAccess {
    // Connections are served one at a time, so a stalled reply holds up every later connection
    // until the destructor wakes it. accept fails once the destructor closes the listener, which
    // ends the loop and the thread.
    static void Serve(TestHttpServer* server, SOCKET listener) {
        for (;;) {
            SOCKET client = accept(listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;  // the listener was closed
            RecordedRequest request;
            if (ReadRequest(client, request)) {
                CannedResponse reply = server->Handle(request);
                if (!reply.drop) {
                    // Builds a reply such as {404, "<p>x</p>"}: the status line "HTTP/1.1 404 Not
                    // Found", the canned headers, then "Content-Length: 8" and "Connection:
                    // close", a blank line, and the body.
                    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                                      Reason(reply.status) + "\r\n";
                    for (const auto& [key, value] : reply.headers)
                        out += key + ": " + value + "\r\n";
                    out += "Content-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + reply.body;
                    SendAll(client, out);
                }
            }
            // A dropped reply, or a request that could not be read, is closed without a single
            // byte sent.
            shutdown(client, SD_BOTH);
            closesocket(client);
        }
    }
};

// WSAStartup is paired with WSACleanup both on the failure path and in the destructor. Binding to
// port 0 and calling getsockname yields the port the system chose.
TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        throw std::runtime_error("test HTTP server: no winsock");
    auto daemon = std::make_unique<MHD_Daemon>();
    daemon->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (daemon->listener == INVALID_SOCKET ||
        bind(daemon->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(daemon->listener, 16) != 0 ||
        getsockname(daemon->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (daemon->listener != INVALID_SOCKET) closesocket(daemon->listener);
        WSACleanup();
        throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is known. The handle is released to daemon_ only on
    // success, so a throw above frees it through the unique_ptr.
    daemon->thread = std::thread(&TestHttpServerAccess::Serve, this, daemon->listener);
    daemon_ = daemon.release();
}

// The order matters. stopped_ wakes stalled handlers, and closing the listener makes the blocked
// accept fail. Only then can join return, and the handle is deleted after the thread has finished
// with it.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    closesocket(daemon_->listener);
    daemon_->thread.join();
    delete daemon_;
    WSACleanup();
}

}  // namespace brenvik::testing
