#include "service/http/http_server.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "service/http/listen_socket.h"
#include "service/http/server_callbacks.h"

namespace brenvik {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::unique_ptr<HttpServer> HttpServer::Bind(const HttpServerSettings& settings, RequestLog& log,
                                             std::string& error) {
    std::unique_ptr<HttpServer> server(new HttpServer(settings, log));
    server->listenSocket_ = OpenListeningSocket(settings.listen, server->port_, error);
    if (server->listenSocket_ < 0) return nullptr;
    return server;
}

bool HttpServer::Serve(ShorteningService& service, std::string& error) {
    service_ = &service;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                     MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    {
        std::lock_guard lock(createsMutex_);
        takingCreates_ = true;
    }
    watch_ = std::make_unique<ConnectionWatch>(
        std::chrono::milliseconds(settings_.receiveTimeoutMilliseconds), settings_.connections);
    if (settings_.listen.isIpv6) flags |= MHD_USE_IPv6;
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Callbacks::OnRequest, this, MHD_OPTION_LISTEN_SOCKET,
        listenSocket_, MHD_OPTION_THREAD_POOL_SIZE, settings_.threads,
        MHD_OPTION_CONNECTION_TIMEOUT, settings_.connectionTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, settings_.connections.total, MHD_OPTION_NOTIFY_CONNECTION,
        &Callbacks::OnConnection, this, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnCompleted, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &Callbacks::KeepEscapes, nullptr, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "cannot start the HTTP server on " + settings_.listen.HostAndPort();
        return false;
    }
    listenSocket_ = -1;  // libmicrohttpd's now
    return true;
}

HttpServer::~HttpServer() {
    Stop(std::chrono::milliseconds(0));
    if (listenSocket_ >= 0) close(listenSocket_);
}

void HttpServer::Stop(std::chrono::milliseconds grace) {
    if (daemon_ == nullptr) return;
    // From here every new request, on any connection, is answered 503 and its
    // connection closed, so kept-alive clients cannot hold the drain open.
    stopping_.store(true);
    const MHD_socket listening = MHD_quiesce_daemon(daemon_);
    if (listening != MHD_INVALID_SOCKET) close(listening);
    const auto waitForRequests = [this](Clock::time_point deadline) {
        while (requestsUnderWay_.load() > 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const auto deadline = Clock::now() + grace;
    waitForRequests(deadline);
    // No create is taken after this; those taken finish and resume their connections.
    {
        std::lock_guard lock(createsMutex_);
        takingCreates_ = false;
    }
    // Creates the store is still writing resume their connections when it is done,
    // which must come before the daemon goes.
    while (createsAwaiting_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The resumed connections send their replies.
    waitForRequests(std::max(deadline, Clock::now() + std::chrono::milliseconds(500)));
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    watch_.reset();
}

}  // namespace brenvik
