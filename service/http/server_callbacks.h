#pragma once

// The libmicrohttpd side of HttpServer, shared by its source files only.

#include <microhttpd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "service/http/connection_watch.h"
#include "service/http/http_message.h"
#include "service/http/http_server.h"

namespace brenvik {

// What one request gathers between the calls libmicrohttpd makes for it.
struct RequestState {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ConnectionWatch::Entry* watched = nullptr;
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    bool bodyTooLarge = false;
    std::string clientAddress;
    bool clientIsLoopback = false;
    std::string forwardedFor;
    std::optional<HttpReply> reply;  // made by the store's thread while the connection waits
    // A create answered from the store's thread: whether the connection waits for it.
    std::mutex replyMutex;
    bool suspended = false;
    int status = 0;  // 0 until a reply is queued

    HttpRequest AsRequest() const {
        return {method,       path,          contentType,      body,
                bodyTooLarge, clientAddress, clientIsLoopback, forwardedFor};
    }
};

// The plain-text refusal the server itself sends, closing the connection after it.
HttpReply Refusal(int status, const char* text);
// The refusal of a request that comes once Stop has begun.
HttpReply StoppingRefusal();

struct HttpServer::Callbacks {
    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* uploadData,
                                size_t* uploadDataSize, void** context);
    static void OnCompleted(void* cls, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode why);
    static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    // The path is decoded by the service itself, strictly; libmicrohttpd's own
    // decoding would let malformed escapes through.
    static size_t KeepEscapes(void* cls, MHD_Connection* connection, char* text);

    // Copies what the service needs from the connection, so that the request can be
    // answered on another thread.
    static void TakeRequestDetails(MHD_Connection* connection, RequestState& state);
    static MHD_Result QueueReply(MHD_Connection* connection, RequestState& state,
                                 const HttpReply& reply);
    // Answers a request that is not a create, on this thread.
    static MHD_Result Reply(HttpServer& server, MHD_Connection* connection, RequestState& state);
    // Hands a create to the service; its reply is sent once the store has answered.
    static MHD_Result ReplyLater(HttpServer& server, MHD_Connection* connection,
                                 RequestState& state);
};

}  // namespace brenvik
