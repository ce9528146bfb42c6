#include "service/http/server_callbacks.h"

#include <sys/socket.h>

#include <cstring>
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

// Every X-Forwarded-For line, in order, as one list.
MHD_Result JoinForwardedFor(void* cls, MHD_ValueKind /*kind*/, const char* name,
                            const char* value) {
    if (value != nullptr && EqualsIgnoringAsciiCase(name, "X-Forwarded-For")) {
        std::string& joined = static_cast<RequestState*>(cls)->forwardedFor;
        if (!joined.empty()) joined += ',';
        joined += value;
    }
    return MHD_YES;
}

}  // namespace

HttpReply Refusal(int status, const char* text) {
    return {status, "text/plain; charset=utf-8", text, {{"Connection", "close"}}};
}

HttpReply StoppingRefusal() {
    HttpReply stopping = Refusal(503, "服务正在停止，请稍后再试\n");
    stopping.headers.emplace_back("Retry-After", "1");
    return stopping;
}

void HttpServer::Callbacks::TakeRequestDetails(MHD_Connection* connection, RequestState& state) {
    const char* contentType =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    state.contentType = contentType ? contentType : "";
    ClientAddress client = DescribeClient(connection);
    state.clientAddress = std::move(client.text);
    state.clientIsLoopback = client.isLoopback;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &JoinForwardedFor, &state);
}

MHD_Result HttpServer::Callbacks::QueueReply(MHD_Connection* connection, RequestState& state,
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

MHD_Result HttpServer::Callbacks::Reply(HttpServer& server, MHD_Connection* connection,
                                        RequestState& state) {
    TakeRequestDetails(connection, state);
    return QueueReply(connection, state, server.service_->Handle(state.AsRequest()));
}

MHD_Result HttpServer::Callbacks::OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                            const char* method, const char* /*version*/,
                                            const char* uploadData, size_t* uploadDataSize,
                                            void** context) {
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
        if (server.stopping_.load()) return QueueReply(connection, *state, StoppingRefusal());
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

void HttpServer::Callbacks::OnCompleted(void* cls, MHD_Connection* connection, void** context,
                                        MHD_RequestTerminationCode /*why*/) {
    auto* state = static_cast<RequestState*>(*context);
    if (state == nullptr) return;
    *context = nullptr;
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - state->start).count();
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

void HttpServer::Callbacks::OnConnection(void* cls, MHD_Connection* connection,
                                         void** socketContext,
                                         MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // Counted per client as the rate limit counts them: IPv6 per /64, the
        // block one subscriber is usually given.
        *socketContext = info ? server.watch_->Add(info->connect_fd,
                                                   RateLimitKey(DescribeClient(connection).text))
                              : nullptr;
    } else {
        server.watch_->Remove(static_cast<ConnectionWatch::Entry*>(*socketContext));
        *socketContext = nullptr;
    }
}

size_t HttpServer::Callbacks::KeepEscapes(void* /*cls*/, MHD_Connection* /*connection*/,
                                          char* text) {
    return std::strlen(text);
}

}  // namespace brenvik
