#pragma once

// service/http: the HTTP/1.1 front over libmicrohttpd, from the socket to the
// request handler that turns requests into calls of the core and outcomes into replies.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "service/http/connection_watch.h"
#include "service/http/listen_address.h"
#include "service/http/shortening_service.h"
#include "service/observability/request_log.h"

struct MHD_Daemon;

namespace brenvik {

struct HttpServerSettings {
    ListenAddress listen;
    unsigned threads = 8;
    unsigned connectionTimeoutSeconds = 10;  // silent clients are dropped after this
    // The most a client may take to send one request, header and body.
    unsigned receiveTimeoutMilliseconds = 15000;
    // Open connections at once, and from one client address (IPv6: one /64).
    ConnectionSlots connections;
};

// The HTTP/1.1 front of the service, over libmicrohttpd: a pool of threads reads
// requests, hands them to the ShorteningService and writes one line per request
// (method, path without query, status, microseconds) to a RequestLog. Creates go to
// the store, which answers at once or later from its own thread; the connection waits
// suspended meanwhile, so that the request threads go on serving others.
//
// Creates under way answer through the server's connections.
// Note: stop or destroy the server before the service, request log and store it uses.
class HttpServer {
public:
    // Binds the listening socket, so that the port is known before requests are
    // taken. Null when the address cannot be bound; `error` then says why. `log` must
    // outlive the server.
    static std::unique_ptr<HttpServer> Bind(const HttpServerSettings& settings, RequestLog& log,
                                            std::string& error);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port bound (the chosen one when 0 was asked for).
    int Port() const { return port_; }
    // Starts taking requests for `service`, which must outlive the server.
    bool Serve(ShorteningService& service, std::string& error);
    // Stops taking connections and answers any new request 503 (closing its
    // connection), waits up to `grace` for the requests under way and lets the creates
    // already taken finish and answer, then closes every connection.
    void Stop(std::chrono::milliseconds grace);

    struct Callbacks;

private:
    HttpServer(const HttpServerSettings& settings, RequestLog& log)
        : settings_(settings), log_(log) {}

    const HttpServerSettings settings_;
    RequestLog& log_;
    int listenSocket_ = -1;  // owned until handed to libmicrohttpd
    int port_ = 0;
    ShorteningService* service_ = nullptr;
    std::unique_ptr<ConnectionWatch> watch_;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<int> requestsUnderWay_{0};
    std::mutex createsMutex_;              // guards takingCreates_ against Stop
    bool takingCreates_ = false;           // from Serve until Stop has waited for the requests
    std::atomic<int> createsAwaiting_{0};  // creates the store has yet to answer
    std::atomic<bool> stopping_{false};
};

}  // namespace brenvik
