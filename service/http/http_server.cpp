#include "service/http/http_server.h"

#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "common/percent_encoding.h"
#include "service/http/request_framing.h"
#include "service/http/trusted_proxies.h"
#include "service/url/address_bytes.h"

namespace brenvik {

namespace {

using Clock = std::chrono::steady_clock;

// Threads that run creates; more than the connections a busy client opens, so that
// their inserts gather into one commit.
constexpr unsigned kCreateWorkers = 64;

// What one request gathers between the calls libmicrohttpd makes for it.
struct RequestState {
    Clock::time_point start = Clock::now();
    ConnectionWatch::Entry* watched = nullptr;
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    bool bodyTooLarge = false;
    std::string clientAddress;
    bool clientIsLoopback = false;
    std::string forwardedFor;
    std::optional<HttpReply> reply;  // made by a create worker while the connection waits
    // A create answered from the store's thread: whether the connection waits for it.
    std::mutex replyMutex;
    bool suspended = false;
    int status = 0;  // 0 until a reply is queued

    HttpRequest AsRequest() const {
        return {method,       path,          contentType,      body,
                bodyTooLarge, clientAddress, clientIsLoopback, forwardedFor};
    }
};

struct ClientAddress {
    std::string text;
    bool isLoopback = false;
};

ClientAddress DescribeClient(MHD_Connection* connection) {
    ClientAddress client;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return client;
    const AddressBytes address = SocketAddressBytes(info->client_addr);
    client.text = AddressText(address);
    client.isLoopback = IsLoopbackAddress(address);
    return client;
}

// The path as it may appear in a log line: anything unprintable is %-encoded, so a
// request cannot forge or break lines.
std::string PrintablePath(std::string_view path) {
    return PercentEncode(path, [](unsigned char byte) { return byte > 0x20 && byte < 0x7F; });
}

std::size_t DeclaredLength(MHD_Connection* connection) {
    const char* value =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (value == nullptr) return 0;
    return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

HttpReply Refusal(int status, const char* text) {
    return {status, "text/plain; charset=utf-8", text, {{"Connection", "close"}}};
}

// The request's header fields as received, for CheckRequestFraming.
std::vector<std::pair<std::string, std::string>> HeaderFields(MHD_Connection* connection) {
    std::vector<std::pair<std::string, std::string>> fields;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* name, const char* value) -> MHD_Result {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
                name ? name : "", value ? value : "");
            return MHD_YES;
        },
        &fields);
    return fields;
}

// The refusal for a request whose framing is unclear, or none.
std::optional<HttpReply> FramingRefusal(MHD_Connection* connection) {
    const auto fields = HeaderFields(connection);
    std::vector<HeaderField> views;
    views.reserve(fields.size());
    for (const auto& [name, value] : fields) views.push_back({name, value});
    switch (CheckRequestFraming(views)) {
        case FramingProblem::None: return std::nullopt;
        case FramingProblem::BadFieldName: return Refusal(400, "请求头的字段名无效\n");
        case FramingProblem::BadFieldValue: return Refusal(400, "请求头的字段值含有控制字符\n");
        case FramingProblem::UnsupportedTransferCoding:
            return Refusal(400, "只接受 chunked 传输编码\n");
        case FramingProblem::LengthWithChunked:
        case FramingProblem::ConflictingLengths: break;
    }
    return Refusal(400, "请求的长度不明确\n");
}

// Sent straight to the socket when a body passes the limit while it is still coming:
// libmicrohttpd takes a reply only once the whole request is in.
void SendAndClose(MHD_Connection* connection, const HttpReply& reply) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    std::string message = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                          MHD_get_reason_phrase_for(static_cast<unsigned>(reply.status)) +
                          "\r\nConnection: close\r\nContent-Type: " + reply.contentType +
                          "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) message += name + ": " + value + "\r\n";
    message += "\r\n";
    message += reply.body;
    // Best effort: nothing else is being sent on the connection, and the close follows.
    [[maybe_unused]] const ssize_t sent =
        send(info->connect_fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

struct HttpServer::Callbacks {
    // Copies what the service needs from the connection, so that the request can be
    // answered on another thread.
    static void TakeRequestDetails(MHD_Connection* connection, RequestState& state) {
        const char* contentType =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        state.contentType = contentType ? contentType : "";
        ClientAddress client = DescribeClient(connection);
        state.clientAddress = std::move(client.text);
        state.clientIsLoopback = client.isLoopback;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &JoinForwardedFor, &state);
    }

    // Every X-Forwarded-For line, in order, as one list.
    static MHD_Result JoinForwardedFor(void* cls, MHD_ValueKind /*kind*/, const char* name,
                                       const char* value) {
        if (value != nullptr && EqualsIgnoringAsciiCase(name, "X-Forwarded-For")) {
            std::string& joined = static_cast<RequestState*>(cls)->forwardedFor;
            if (!joined.empty()) joined += ',';
            joined += value;
        }
        return MHD_YES;
    }

    static MHD_Result QueueReply(MHD_Connection* connection, RequestState& state,
                                 const HttpReply& reply) {
        MHD_Response* response = MHD_create_response_from_buffer(
            reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
        for (const auto& [name, value] : reply.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        if (queued == MHD_YES) state.status = reply.status;
        return queued;
    }

    static MHD_Result Reply(HttpServer& server, MHD_Connection* connection, RequestState& state) {
        TakeRequestDetails(connection, state);
        return QueueReply(connection, state, server.service_->Handle(state.AsRequest()));
    }

    // A create waits for the group commit that makes it durable: the connection is
    // suspended meanwhile, so that the request threads go on serving others and many
    // creates can share one commit.
    static MHD_Result ReplyLater(HttpServer& server, MHD_Connection* connection,
                                 RequestState& state) {
        TakeRequestDetails(connection, state);
        {
            std::lock_guard lock(server.workersMutex_);
            if (!server.createWorkers_) {
                HttpReply stopping = Refusal(503, "服务正在停止，请稍后再试\n");
                stopping.headers.emplace_back("Retry-After", "1");
                return QueueReply(connection, state, stopping);
            }
            if (!server.service_->CreatesInBackground()) {
                MHD_suspend_connection(connection);
                server.createWorkers_->Post([&server, connection, &state] {
                    state.reply = server.service_->Handle(state.AsRequest());
                    MHD_resume_connection(connection);
                });
                return MHD_YES;
            }
            // Counted while Stop cannot pass: it waits for these before the daemon goes.
            server.createsAwaiting_.fetch_add(1);
        }
        // The store answers from its own thread once the link is written, so no thread
        // waits for the commit. A reply made at once (a refusal) is sent at once; the
        // connection is suspended only while the store writes.
        server.service_->HandleThen(state.AsRequest(),
                                    [&server, connection, &state](HttpReply reply) {
                                        {
                                            std::lock_guard replyLock(state.replyMutex);
                                            state.reply = std::move(reply);
                                            if (state.suspended) MHD_resume_connection(connection);
                                        }
                                        server.createsAwaiting_.fetch_sub(1);
                                    });
        std::lock_guard replyLock(state.replyMutex);
        if (state.reply) return QueueReply(connection, state, *state.reply);
        state.suspended = true;
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* /*version*/, const char* uploadData,
                                size_t* uploadDataSize, void** context) {
        auto& server = *static_cast<HttpServer*>(cls);
        auto* state = static_cast<RequestState*>(*context);
        if (state == nullptr) {
            state = new RequestState;
            state->method = method;
            state->path = url;
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
                state->watched = static_cast<ConnectionWatch::Entry*>(info->socket_context);
            }
            *context = state;
            server.requestsUnderWay_.fetch_add(1);
            // Answering now makes libmicrohttpd close the connection after the reply:
            // done only for what must not go on.
            if (server.stopping_.load()) {
                HttpReply stopping = Refusal(503, "服务正在停止，请稍后再试\n");
                stopping.headers.emplace_back("Retry-After", "1");
                return QueueReply(connection, *state, stopping);
            }
            if (const auto refusal = FramingRefusal(connection)) {
                return QueueReply(connection, *state, *refusal);
            }
            if (DeclaredLength(connection) > kMaxRequestBodyBytes) {
                // Refused before the body is read; libmicrohttpd then closes the connection.
                state->bodyTooLarge = true;
                return Reply(server, connection, *state);
            }
            return MHD_YES;
        }
        if (state->status != 0) {
            *uploadDataSize = 0;  // already answered; whatever still comes is dropped
            return MHD_YES;
        }
        if (*uploadDataSize != 0) {
            if (state->body.size() + *uploadDataSize > kMaxRequestBodyBytes) {
                // A chunked body passing the limit: refused now, not at its end.
                state->bodyTooLarge = true;
                state->body.clear();
                TakeRequestDetails(connection, *state);
                const HttpReply reply = server.service_->Handle(state->AsRequest());
                state->status = reply.status;
                SendAndClose(connection, reply);
                return MHD_NO;
            }
            state->body.append(uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }
        server.watch_->RequestReceived(state->watched);
        {
            // Taken so that the store's thread, which resumed the connection with
            // the lock held, is done with the state.
            std::lock_guard replyLock(state->replyMutex);
            if (state->reply) return QueueReply(connection, *state, *state->reply);
        }
        if (state->method == MHD_HTTP_METHOD_POST && !state->bodyTooLarge) {
            return ReplyLater(server, connection, *state);
        }
        return Reply(server, connection, *state);
    }

    static void OnCompleted(void* cls, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode /*why*/) {
        auto* state = static_cast<RequestState*>(*context);
        if (state == nullptr) return;
        *context = nullptr;
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - state->start)
                .count();
        auto& server = *static_cast<HttpServer*>(cls);
        // Read from the connection, not the request: once the connection has closed its
        // entry is gone and the context is null.
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
            server.watch_->ReplyDone(static_cast<ConnectionWatch::Entry*>(info->socket_context));
        }
        std::string line = state->method;
        line += ' ';
        line += PrintablePath(state->path);
        line += ' ';
        line += state->status ? std::to_string(state->status) : "-";
        line += ' ';
        line += std::to_string(micros);
        line += "us\n";
        server.log_.Write(line);
        // As above: a connection that closed while suspended ends here.
        { std::lock_guard replyLock(state->replyMutex); }
        delete state;
        server.requestsUnderWay_.fetch_sub(1);
    }

    static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            // Counted per client as the rate limit counts them: IPv6 per /64, the
            // block one subscriber is usually given.
            *socketContext = info
                                 ? server.watch_->Add(info->connect_fd,
                                                      RateLimitKey(DescribeClient(connection).text))
                                 : nullptr;
        } else {
            server.watch_->Remove(static_cast<ConnectionWatch::Entry*>(*socketContext));
            *socketContext = nullptr;
        }
    }

    // The path is decoded by the service itself, strictly; libmicrohttpd's own
    // decoding would let malformed escapes through.
    static size_t KeepEscapes(void* /*cls*/, MHD_Connection* /*connection*/, char* text) {
        return std::strlen(text);
    }
};

std::unique_ptr<HttpServer> HttpServer::Bind(const HttpServerSettings& settings,
                                             std::string& error) {
    std::unique_ptr<HttpServer> server(new HttpServer(settings));
    const int family = settings.listen.isIpv6 ? AF_INET6 : AF_INET;
    server->listenSocket_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server->listenSocket_ < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return nullptr;
    }
    const int on = 1;
    setsockopt(server->listenSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6)
        setsockopt(server->listenSocket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    const sockaddr_in6 address = settings.listen.SocketAddress();
    const socklen_t addressSize = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (bind(server->listenSocket_, reinterpret_cast<const sockaddr*>(&address), addressSize) !=
            0 ||
        listen(server->listenSocket_, SOMAXCONN) != 0) {
        error = "cannot listen on " + settings.listen.HostAndPort() + ": " + std::strerror(errno);
        return nullptr;
    }
    sockaddr_in6 boundAddress{};
    socklen_t boundSize = sizeof boundAddress;
    getsockname(server->listenSocket_, reinterpret_cast<sockaddr*>(&boundAddress), &boundSize);
    // The port field sits at the same place in both families.
    server->port_ = ntohs(boundAddress.sin6_port);
    return server;
}

bool HttpServer::Serve(ShorteningService& service, std::string& error) {
    service_ = &service;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                     MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    createWorkers_ = std::make_unique<WorkQueue>(kCreateWorkers);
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
    // No create is taken after this; those queued finish and resume their connections.
    std::unique_ptr<WorkQueue> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers = std::move(createWorkers_);
    }
    workers.reset();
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
