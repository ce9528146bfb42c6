// The Linux form of the loopback test server, over libmicrohttpd.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "test_http_server.h"

namespace brenvik::testing {

// Reaches the server's private members from libmicrohttpd's C callbacks. Pending carries one
// request across the several calls that the library makes for it.
struct TestHttpServerAccess {
    struct Pending {
        RecordedRequest request;
    };

    // A header that has no value is recorded as the empty string.
    static MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
        static_cast<HeaderList*>(cls)->emplace_back(key, value ? value : "");
        return MHD_YES;
    }

    // The library calls this several times for each request. The first call (*state null) records
    // the method, path and headers only. Calls that bring upload data append it and set
    // *uploadSize to 0 to mark it consumed. The last call, with no data, hands the request to
    // Handle.
    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char* upload,
                                size_t* uploadSize, void** state) {
        auto* server = static_cast<TestHttpServer*>(cls);
        if (!*state) {
            auto pending = std::make_unique<Pending>();
            pending->request.method = method;
            pending->request.path = url;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader,
                                      &pending->request.headers);
            *state = pending.release();
            return MHD_YES;
        }
        auto* pending = static_cast<Pending*>(*state);
        if (*uploadSize > 0) {
            pending->request.body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        CannedResponse reply = server->Handle(pending->request);
        // Returning MHD_NO makes the library close the connection with no reply, which is what a
        // dropped connection needs.
        if (reply.drop) return MHD_NO;
        // MUST_COPY lets the response outlive reply, which goes out of scope when this call
        // returns.
        MHD_Response* response = MHD_create_response_from_buffer(
            reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
        for (const auto& [key, value] : reply.headers)
            MHD_add_response_header(response, key.c_str(), value.c_str());
        MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        // The queued response holds its own reference, so it is released here right after queuing.
        MHD_destroy_response(response);
        return queued;
    }

    // Frees the Pending created on the first call, whether the request finished or was cut short.
    static void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<Pending*>(*state);
        *state = nullptr;
    }
};

// Port 0 lets the system choose a free port, which is then read back. One thread per connection
// means a stalled handler blocks only its own connection.
TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG, 0,
        nullptr, nullptr, &TestHttpServerAccess::OnRequest, this, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_NOTIFY_COMPLETED, &TestHttpServerAccess::OnCompleted, nullptr, MHD_OPTION_END);
    if (!daemon_) throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : 0;
}

// stopped_ is set and signalled before the daemon stops, so stalled or delayed Handle calls return
// and their connection threads can finish.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    MHD_stop_daemon(daemon_);
}

// Window bits 15 + 16 ask zlib for a gzip wrapper. The buffer is deflateBound plus slack, so one
// Z_FINISH call completes, and it is then cut to total_out bytes.
std::string Gzip(std::string_view data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace brenvik::testing
